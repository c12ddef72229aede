// Invalidation and paint passes.
//
// Invalidating any window marks its top-level window dirty. When the queue is empty
// the loop paints one dirty top-level window at a time: the back end's beginPaint
// gives the surface, WM_PAINT goes to every visible window inside, parents before
// children and lower siblings before upper ones, and endPaint presents it. A back
// end that cannot draw gives no surface and the pass sends nothing.
#include "pm/core/paint.h"

#include <algorithm>
#include <map>

#include "pm/base/state.h"
#include "pm/base/trace.h"
#include "pm/core/error.h"
#include "pm/core/message.h"

namespace pm::core {
namespace {

struct PaintState : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::Paint;
  std::vector<HWND> dirty;
  std::map<HPS, PaintContext> open;
  HPS nextHps = 0x7000;
  HWND passTop = 0;
  void* passSurface = nullptr;
};

PaintState* paintState() { return base::sessionState<PaintState>(); }
// For the code that runs on windows of the session only.
PaintState& paintOfSession() { return *paintState(); }

void paintTree(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w || !w->visible() || w->destroying) return;
  deliver(hwnd, WM_PAINT, nullptr, nullptr, Via::Posted);
  if (!(w = find(hwnd))) return;
  std::vector<HWND> kids;
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) kids.push_back((*it)->hwnd);
  for (HWND k : kids) paintTree(k);
}

}  // namespace

const PaintContext* paintContext(HPS hps) {
  PaintState* s = paintState();
  if (!s) return nullptr;
  auto it = s->open.find(hps);
  return it == s->open.end() ? nullptr : &it->second;
}

void invalidate(Window* w) {
  Window* top = topLevelOf(w);
  // What a window invalidates while its top-level window is being painted is painted
  // by this pass already; marking it again would paint for ever.
  if (!top || top->hwnd == paintOfSession().passTop) return;
  auto& d = paintOfSession().dirty;
  if (std::find(d.begin(), d.end(), top->hwnd) == d.end()) {
    d.push_back(top->hwnd);
    if (pm::trace::on(pm::trace::kPaint))
      pm::trace::line(pm::trace::kPaint,
                      "dirty " + describe(top->hwnd) + " by " + describe(w->hwnd));
    if (top->nativeTopLevel) pm::backend::current().invalidate(top->hwnd);
  }
}

namespace {

void paintPass(HWND h, void* surface) {
  if (pm::trace::on(pm::trace::kPaint)) pm::trace::line(pm::trace::kPaint, "pass " + describe(h));
  PaintState& s = paintOfSession();
  HWND savedTop = s.passTop;
  void* savedSurface = s.passSurface;
  s.passTop = h;
  s.passSurface = surface;
  paintTree(h);
  s.passTop = savedTop;
  s.passSurface = savedSurface;
}

// One paint pass over a top-level window; false when the back end cannot draw it.
bool paintTop(HWND h) {
  pm::backend::Backend& be = pm::backend::current();
  void* cr = be.beginPaint(h);
  if (!cr) return false;
  paintPass(h, cr);
  be.endPaint(h);
  return true;
}

}  // namespace

bool paintNext() {
  PaintState& s = paintOfSession();
  while (!s.dirty.empty()) {
    HWND h = s.dirty.front();
    s.dirty.erase(s.dirty.begin());
    Window* w = find(h);
    if (w && reallyVisible(w) && paintTop(h)) return true;
  }
  return false;
}

bool paintInto(HWND topLevel, void* surface) {
  Window* w = find(topLevel);
  if (!w || !isTopLevel(w)) return false;
  forgetPaint(topLevel);
  if (!reallyVisible(w)) return false;
  paintPass(topLevel, surface);
  return true;
}

void forgetPaint(HWND hwnd) {
  auto& d = paintOfSession().dirty;
  d.erase(std::remove(d.begin(), d.end(), hwnd), d.end());
}

}  // namespace pm::core

using namespace pm::core;

extern "C" {

BOOL WinInvalidateRect(HWND hwnd, PRECTL, BOOL) {
  Window* w = lookup(hwnd ? hwnd : HWND_DESKTOP);
  if (!w) return FALSE;
  if (w == desktop()) {
    for (Window* c : w->children) invalidate(c);
  } else {
    invalidate(w);
  }
  return TRUE;
}

BOOL WinUpdateWindow(HWND hwnd) {
  Window* w = lookup(hwnd);
  if (!w) return FALSE;
  Window* top = topLevelOf(w);
  if (!top) return TRUE;
  auto& d = paintOfSession().dirty;
  auto it = std::find(d.begin(), d.end(), top->hwnd);
  if (it == d.end()) return TRUE;
  d.erase(it);
  if (reallyVisible(top)) paintTop(top->hwnd);
  return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS, PRECTL prclPaint) {
  Window* w = lookup(hwnd);
  if (!w) return NULLHANDLE;
  PaintState& s = paintOfSession();
  PaintContext pc;
  pc.hwnd = hwnd;
  Window* top = topLevelOf(w);
  if (top) {
    POINTL o = screenOrigin(w), t = screenOrigin(top);
    pc.x = o.x - t.x;
    pc.y = top->cy - (o.y - t.y) - w->cy;
  }
  pc.cx = w->cx;
  pc.cy = w->cy;
  if (top && top->hwnd == s.passTop) pc.surface = s.passSurface;
  HPS hps = s.nextHps++;
  s.open[hps] = pc;
  if (prclPaint) *prclPaint = RECTL{0, 0, w->cx, w->cy};
  return hps;
}

BOOL WinEndPaint(HPS hps) {
  PaintState* s = paintState();
  if (!s) return FALSE;
  auto it = s->open.find(hps);
  if (it == s->open.end()) return FALSE;
  s->open.erase(it);
  return TRUE;
}

}  // extern "C"
