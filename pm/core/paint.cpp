// Invalidation and paint passes.
//
// Each top-level window keeps its invalid region: the parts of it that must be
// painted again, a few rectangles in its own window coordinates (a hidden one keeps
// none: showing it invalidates all of it). Invalidating a window, or a rectangle of
// one, adds to its top-level window's region (clipped to the window and its
// ancestors) and marks the top-level window dirty. When the queue
// is empty the loop paints one dirty top-level window at a time: the back end's
// beginPaint gives the surface, WM_PAINT goes to every visible window inside that
// reaches into the region, parents before children and lower siblings before upper
// ones, each painting clipped to the region, and endPaint presents the part painted.
// A back end that cannot draw gives no surface and the pass sends nothing.
#include "pm/core/paint.h"
#include "pm/core/entry.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "pm/base/state.h"
#include "pm/base/trace.h"
#include "pm/core/error.h"
#include "pm/core/message.h"

namespace pm::core {
namespace {

bool isEmpty(const RECTL& r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

RECTL intersect(const RECTL& a, const RECTL& b) {
  return {std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
          std::min(a.yTop, b.yTop)};
}

RECTL unite(const RECTL& a, const RECTL& b) {
  if (isEmpty(a)) return b;
  if (isEmpty(b)) return a;
  return {std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom), std::max(a.xRight, b.xRight),
          std::max(a.yTop, b.yTop)};
}

bool contains(const RECTL& outer, const RECTL& inner) {
  return inner.xLeft >= outer.xLeft && inner.xRight <= outer.xRight &&
         inner.yBottom >= outer.yBottom && inner.yTop <= outer.yTop;
}

RECTL offset(const RECTL& r, long dx, long dy) {
  return {r.xLeft + dx, r.yBottom + dy, r.xRight + dx, r.yTop + dy};
}

// A few rectangles; past kMost they merge into their bounding box, which paints a
// little more than asked but keeps every operation short.
class Region {
 public:
  static constexpr size_t kMost = 8;

  void add(const RECTL& r) {
    if (isEmpty(r)) return;
    for (const RECTL& have : rects_)
      if (contains(have, r)) return;
    std::erase_if(rects_, [&](const RECTL& have) { return contains(r, have); });
    rects_.push_back(r);
    if (rects_.size() > kMost) rects_ = {bounds()};
  }
  bool empty() const { return rects_.empty(); }
  bool covers(const RECTL& r) const {
    return std::any_of(rects_.begin(), rects_.end(),
                       [&](const RECTL& have) { return contains(have, r); });
  }
  bool reaches(const RECTL& r) const {
    return std::any_of(rects_.begin(), rects_.end(),
                       [&](const RECTL& have) { return !isEmpty(intersect(have, r)); });
  }
  RECTL bounds() const {
    RECTL b{};
    for (const RECTL& r : rects_) b = unite(b, r);
    return b;
  }
  const std::vector<RECTL>& rects() const { return rects_; }

 private:
  std::vector<RECTL> rects_;
};

struct PaintState : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::Paint;
  std::vector<HWND> dirty;                   // in the order they became dirty
  std::unordered_map<HWND, Region> invalid;  // of each dirty top-level window
  // The region invalidated last (an element of `invalid`, which moves no element
  // while it grows) and its top-level window, which is dirty; null once any region
  // is taken out.
  HWND lastTop = 0;
  Region* lastRegion = nullptr;

  void drop(HWND h) {
    invalid.erase(h);
    lastRegion = nullptr;
  }
  std::map<HPS, PaintContext> open;
  HPS nextHps = 0x7000;
  HWND passTop = 0;
  void* passSurface = nullptr;
  Region passRegion;  // what the pass under way paints
};

PaintState* paintState() { return base::sessionState<PaintState>(); }
// For the code that runs on windows of the session only.
PaintState& ps() { return *paintState(); }

// The window's rectangle in its top-level window's coordinates, cut to every
// ancestor: what of it can be seen there.
RECTL rectInTop(const Window* w, const Window* top) {
  RECTL r{0, 0, w->cx, w->cy};
  for (const Window* x = w; x != top && x->parent; x = x->parent) {
    r = offset(r, x->x, x->y);
    r = intersect(r, RECTL{0, 0, x->parent->cx, x->parent->cy});
  }
  return r;
}

void paintTree(HWND hwnd, const Window* top) {
  Window* w = find(hwnd);
  if (!w || !w->visible() || w->destroying) return;
  // Children lie inside their parent, so a window the region misses is skipped whole.
  if (!ps().passRegion.reaches(rectInTop(w, top))) return;
  deliver(hwnd, WM_PAINT, nullptr, nullptr, Via::Posted);
  if (!(w = find(hwnd))) return;
  std::vector<HWND> kids;
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) kids.push_back((*it)->hwnd);
  for (HWND k : kids) paintTree(k, top);
}

void addInvalid(Window* top, Window* w, const RECTL& r) {
  PaintState& s = ps();
  // What a window invalidates while its top-level window is being painted is painted
  // by this pass already when the pass covers it; marking it again would paint for
  // ever.
  if (top->hwnd == s.passTop && s.passRegion.covers(r)) return;
  if (isEmpty(r)) return;
  // What the region of the window invalidated last covers already changes nothing
  // (a list box filled line by line invalidates itself for every line).
  Region* last = s.lastRegion && s.lastTop == top->hwnd ? s.lastRegion : nullptr;
  if (last && last->covers(r)) return;
  Region& region = last ? *last : s.invalid[top->hwnd];
  region.add(r);
  auto& d = s.dirty;
  if (std::find(d.begin(), d.end(), top->hwnd) == d.end()) {
    d.push_back(top->hwnd);
    if (pm::trace::on(pm::trace::kPaint))
      pm::trace::line(pm::trace::kPaint,
                      "dirty " + describe(top->hwnd) + " by " + describe(w->hwnd));
    if (top->nativeTopLevel) pm::backend::current().invalidate(top->hwnd);
  }
  // Kept once the window is dirty, until its region is taken out (the back end may
  // have painted it just now).
  auto it = s.invalid.find(top->hwnd);
  s.lastTop = top->hwnd;
  s.lastRegion = it == s.invalid.end() ? nullptr : &it->second;
}

// The part of `w` that `r` names (all of it for null), added to the region of its
// shown top-level window `top`.
[[gnu::noinline]] void invalidateIn(Window* top, Window* w, const RECTL* r) {
  RECTL part = rectInTop(w, top);
  if (r) {
    POINTL o = screenOrigin(w), t = screenOrigin(top);
    part = intersect(offset(*r, o.x - t.x, o.y - t.y), part);
  }
  addInvalid(top, w, part);
}

// `r` in the window's own coordinates; null for the whole window.
// A hidden top-level window keeps no region: showing it invalidates all of it (a
// list box filled line by line while its frame is hidden costs nothing here: this
// test is inlined at the callers, the work behind it is not).
inline void invalidateRect(Window* w, const RECTL* r) {
  Window* top = topLevelOf(w);
  if (!top || !top->visible()) return;
  invalidateIn(top, w, r);
}

// A rectangle of the screen (all of it for null): each top-level window it reaches.
[[gnu::noinline]] void invalidateScreen(Window* desktop, const RECTL* r) {
  for (Window* c : desktop->children) {
    if (!r) {
      invalidateRect(c, nullptr);
      continue;
    }
    RECTL mine = offset(*r, -c->x, -c->y);
    if (!isEmpty(intersect(mine, RECTL{0, 0, c->cx, c->cy}))) invalidateRect(c, &mine);
  }
}

void paintPass(HWND h, void* surface, Region region) {
  if (pm::trace::on(pm::trace::kPaint)) pm::trace::line(pm::trace::kPaint, "pass " + describe(h));
  PaintState& s = ps();
  HWND savedTop = s.passTop;
  void* savedSurface = s.passSurface;
  Region savedRegion = std::move(s.passRegion);
  s.passTop = h;
  s.passSurface = surface;
  s.passRegion = std::move(region);
  if (Window* top = find(h)) paintTree(h, top);
  s.passTop = savedTop;
  s.passSurface = savedSurface;
  s.passRegion = std::move(savedRegion);
}

// Takes the top-level window's invalid region (the whole window when it has none).
Region takeRegion(Window* top) {
  PaintState& s = ps();
  Region region;
  if (auto it = s.invalid.find(top->hwnd); it != s.invalid.end()) {
    region = std::move(it->second);
    s.drop(top->hwnd);
  }
  if (region.empty()) region.add({0, 0, top->cx, top->cy});
  return region;
}

// One paint pass over a top-level window; false when the back end cannot draw it.
bool paintTop(Window* top) {
  const HWND h = top->hwnd;
  Region region = takeRegion(top);
  pm::backend::Backend& be = pm::backend::current();
  void* cr = be.beginPaint(h);
  if (!cr) return false;
  // The back end counts from the upper left corner.
  std::vector<pm::backend::Rect> parts;
  for (const RECTL& r : region.rects())
    parts.push_back({r.xLeft, top->cy - r.yTop, r.xRight - r.xLeft, r.yTop - r.yBottom});
  paintPass(h, cr, std::move(region));
  be.endPaint(h, parts);
  return true;
}

}  // namespace

const PaintContext* paintContext(HPS hps) {
  PaintState* s = paintState();
  if (!s) return nullptr;
  auto it = s->open.find(hps);
  return it == s->open.end() ? nullptr : &it->second;
}

void invalidateUnlessHidden(Window* w) { invalidateRect(w, nullptr); }

bool paintNext() {
  PaintState& s = ps();
  while (!s.dirty.empty()) {
    HWND h = s.dirty.front();
    s.dirty.erase(s.dirty.begin());
    Window* w = find(h);
    if (w && reallyVisible(w) && paintTop(w)) return true;
    s.drop(h);
  }
  return false;
}

bool paintInto(HWND topLevel, void* surface) {
  Window* w = find(topLevel);
  if (!w || !isTopLevel(w)) return false;
  forgetPaint(topLevel);
  if (!reallyVisible(w)) return false;
  Region whole;
  whole.add({0, 0, w->cx, w->cy});
  paintPass(topLevel, surface, std::move(whole));
  return true;
}

void forgetPaint(HWND hwnd) {
  auto& d = ps().dirty;
  d.erase(std::remove(d.begin(), d.end(), hwnd), d.end());
  ps().drop(hwnd);
}

}  // namespace pm::core

using namespace pm::core;

extern "C" {

BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL) try {
  Window* w = lookup(hwnd ? hwnd : HWND_DESKTOP);
  if (!w) return FALSE;
  if (w == desktop())
    invalidateScreen(w, prcl);
  else
    invalidateRect(w, prcl);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

BOOL WinUpdateWindow(HWND hwnd) try {
  Window* w = lookup(hwnd);
  if (!w) return FALSE;
  Window* top = topLevelOf(w);
  if (!top) return TRUE;
  auto& d = ps().dirty;
  auto it = std::find(d.begin(), d.end(), top->hwnd);
  if (it == d.end()) return TRUE;
  d.erase(it);
  if (reallyVisible(top))
    paintTop(top);
  else
    ps().drop(top->hwnd);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

HPS WinBeginPaint(HWND hwnd, HPS, PRECTL prclPaint) try {
  Window* w = lookup(hwnd);
  if (!w) return NULLHANDLE;
  PaintState& s = ps();
  PaintContext pc;
  pc.hwnd = hwnd;
  Window* top = topLevelOf(w);
  long ox = 0, oy = 0;  // the window's lower left corner in the top-level window
  if (top) {
    POINTL o = screenOrigin(w), t = screenOrigin(top);
    ox = o.x - t.x;
    oy = o.y - t.y;
    pc.x = ox;
    pc.y = top->cy - oy - w->cy;
  }
  pc.cx = w->cx;
  pc.cy = w->cy;
  const RECTL whole{0, 0, w->cx, w->cy};
  if (top && top->hwnd == s.passTop) {
    pc.surface = s.passSurface;
    for (const RECTL& r : s.passRegion.rects()) {
      RECTL mine = intersect(offset(r, -ox, -oy), whole);
      if (!isEmpty(mine)) pc.invalid.push_back(mine);
    }
  } else {
    pc.invalid.push_back(whole);
  }
  RECTL bounds{};
  for (const RECTL& r : pc.invalid) bounds = unite(bounds, r);
  HPS hps = s.nextHps++;
  s.open[hps] = std::move(pc);
  if (prclPaint) *prclPaint = bounds;
  return hps;
} catch (...) {
  return pm::core::failedEntry<HPS>({});
}

BOOL WinEndPaint(HPS hps) try {
  PaintState* s = paintState();
  if (!s) return FALSE;
  auto it = s->open.find(hps);
  if (it == s->open.end()) return FALSE;
  s->open.erase(it);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

}  // extern "C"
