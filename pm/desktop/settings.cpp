// The desktop's settings, one set per process: painting outside a session follows
// them too. The back end that set them puts the defaults back when it goes.
#include "pm/desktop/settings.h"

#include <cmath>

#include "pm/base/state.h"

namespace pm::desktop {
namespace {

struct State : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Desktop;
  Settings settings;
  unsigned long generation = 1;
};

State& state() { return base::processState<State>(); }

}  // namespace

const Settings& current() { return state().settings; }

bool set(const Settings& s) {
  State& st = state();
  if (s == st.settings) return false;
  st.settings = s;
  ++st.generation;
  return true;
}

void reset() { set(Settings{}); }

unsigned long generation() { return state().generation; }

double scale() { return state().settings.dpi / kBaseDpi; }

long px(long at96) {
  if (at96 == 0) return 0;
  // Whole scales (the usual 1 and 2) need no rounding; layout asks this for every
  // record it places.
  const double s = scale();
  if (s == 1) return at96;
  if (s == 2) return 2 * at96;
  const long v = std::lround(static_cast<double>(at96) * s);
  if (v == 0) return at96 > 0 ? 1 : -1;
  return v;
}

}  // namespace pm::desktop
