// The window table and the window calls that work on it alone: classes, creation
// and destruction, subclassing, window words, window text and relations.
//
// Destruction runs in three steps so that a program sees the order it relies on:
// every window of the subtree is marked, WM_DESTROY goes to the window and then to
// its children (recursively, parents first) while all of them are still intact, and
// only then are the slots freed (children first) and their posted messages purged.
#include "pm/core/window.h"
#include "pm/core/entry.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "pm/base/state.h"
#include "pm/core/accounting.h"
#include "pm/core/error.h"
#include "pm/core/fault.h"
#include "pm/core/focus.h"
#include "pm/core/hooks.h"
#include "pm/core/message.h"
#include "pm/core/numbering.h"
#include "pm/core/paint.h"
#include "pm/core/position.h"

namespace pm::core {
namespace {

using detail::kIndexBits;
using detail::kIndexMask;
using Slot = detail::WindowSlot;
using Table = detail::WindowTable;

void freeSlot(Window* w);

// The open session's table; null without a session.
Table* windows() { return detail::windowTable(); }
// For code that only runs inside a session.
Table& sessionTable() { return *windows(); }

std::string classKey(PCSZ name) {
  ULONG v = reinterpret_cast<ULONG>(name);
  if ((v & 0xFFFF0000UL) == 0xFFFF0000UL) return "#" + std::to_string(v & 0xFFFF);
  return name ? std::string(name) : std::string();
}

size_t allocSlot() {
  Table& t = sessionTable();
  if (!t.freeSlots.empty()) {
    size_t i = t.freeSlots.back();
    t.freeSlots.pop_back();
    return i;
  }
  // Room for every slot on the free list, so that freeing one never allocates (it
  // may happen while an allocation failure unwinds).
  t.freeSlots.reserve(t.slots.size() + 2);
  if (t.slots.empty()) t.slots.emplace_back();
  t.slots.emplace_back();
  size_t i = t.slots.size() - 1;
  const auto& saved = numbering().windowGenerations;
  if (i < saved.size()) t.slots[i].generation = saved[i];
  return i;
}

void freeSlot(Window* w) {
  Table& t = sessionTable();
  size_t i = w->hwnd & kIndexMask;
  Slot& s = t.slots[i];
  s.window.reset();
  s.generation = (s.generation + 1) & ((1UL << 24) - 1);
  if (s.generation == 0) s.generation = 1;
  t.freeSlots.push_back(i);
}

}  // namespace

// When the session ends, the windows still in it go without messages.
detail::WindowTable::~WindowTable() {
  for (Slot& s : slots)
    if (s.window) accounting::remove("window", reinterpret_cast<const void*>(s.window->hwnd));
  // Extras may call back into the table while they go, so detach them first.
  std::vector<std::unique_ptr<ClassExtra>> extras;
  for (Slot& s : slots)
    if (s.window) extras.push_back(std::move(s.window->extra));
  extras.clear();
  for (Slot& s : slots)
    if (s.window) freeSlot(s.window.get());
  auto& saved = numbering().windowGenerations;
  if (saved.size() < slots.size()) saved.resize(slots.size(), 1);
  for (size_t i = 0; i < slots.size(); ++i) saved[i] = slots[i].generation;
}

namespace {

// The walks over a subtree that is going allocate nothing: a destroy goes through
// also when no memory is left.
void markDestroying(Window* w) {
  w->destroying = true;
  for (Window* c : w->children) markDestroying(c);
}

// Frees a subtree already unlinked from its parent, last child first and every
// window after its children.
void freeTree(Window* w) {
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) freeTree(*it);
  w->children.clear();
  w->parent = nullptr;
  HWND h = w->hwnd;
  purge(h);
  forgetPaint(h);
  pm::accounting::remove("window", reinterpret_cast<const void*>(h));
  freeSlot(w);
}

void sendDestroy(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w) return;
  // A nested destroy of an ancestor reaches windows that already had theirs.
  if (!w->destroyNotified) {
    w->destroyNotified = true;
    deliver(hwnd, WM_DESTROY, nullptr, nullptr, Via::Sent);
  }
  // Children of a window being destroyed stay (their own destroy waits for it), so
  // the list can be walked by position while their handlers run.
  for (size_t i = 0;; ++i) {
    w = find(hwnd);
    if (!w || i >= w->children.size()) return;
    sendDestroy(w->children[i]->hwnd);
  }
}

void unlink(Window* w) {
  if (!w->parent) return;
  auto& sib = w->parent->children;
  sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
  w->parent = nullptr;
}

void insertChild(Window* parent, Window* w, HWND behind) {
  auto& sib = parent->children;
  if (behind == HWND_BOTTOM) {
    sib.push_back(w);
    return;
  }
  if (behind != HWND_TOP && behind != 0) {
    auto it = std::find_if(sib.begin(), sib.end(), [&](Window* s) { return s->hwnd == behind; });
    if (it != sib.end()) {
      sib.insert(it + 1, w);
      return;
    }
  }
  sib.insert(sib.begin(), w);
}

unsigned char* word(Window* w, LONG index, size_t size) {
  if (index < 0 || static_cast<size_t>(index) + size > w->words.size()) {
    setLastError(PMERR_PARAMETER_OUT_OF_RANGE);
    return nullptr;
  }
  return w->words.data() + index;
}

MRESULT rootProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void initRoot(Window& w, HWND hwnd, HAB hab, long cx, long cy) {
  Table& t = sessionTable();
  t.rootClass.name = "desktop";
  t.rootClass.proc = rootProc;
  w = Window{};
  w.hwnd = hwnd;
  w.cls = &t.rootClass;
  w.proc = rootProc;
  w.style = WS_VISIBLE;
  w.cx = cx;
  w.cy = cy;
  w.hab = hab;
  w.words.assign(sizeof(PVOID), 0);
}

}  // namespace

Window* objectWindow() {
  Table* t = windows();
  return t ? &t->object : nullptr;
}

bool isAncestorOrSelf(const Window* ancestor, const Window* w) {
  for (; w; w = w->parent)
    if (w == ancestor) return true;
  return false;
}

bool isTopLevel(const Window* w) { return w && w->parent == desktop(); }

bool reallyVisible(const Window* w) {
  const Window* d = desktop();
  for (; w; w = w->parent) {
    if (!w->visible()) return false;
    if (w == d) return true;
  }
  return false;
}

POINTL screenOrigin(const Window* w) {
  POINTL p{0, 0};
  for (; w && w->parent; w = w->parent) {
    p.x += w->x;
    p.y += w->y;
  }
  return p;
}

const Class* findClass(PCSZ name) {
  Table* t = windows();
  if (!t) return nullptr;
  auto it = t->classes.find(classKey(name));
  return it == t->classes.end() ? nullptr : &it->second;
}

std::string className(const Class* c) {
  if (!c) return "?";
  switch (c->atom) {
    case 0xFFFF0001UL:
      return "frame";
    case 0xFFFF0003UL:
      return "button";
    case 0xFFFF0005UL:
      return "static";
    case 0xFFFF0007UL:
      return "listbox";
    case 0xFFFF0008UL:
      return "scrollbar";
    case 0xFFFF0009UL:
      return "titlebar";
    case 0xFFFF0025UL:
      return "container";
    default:
      return c->name;
  }
}

namespace {

std::string idName(ULONG id) {
  switch (id) {
    case FID_SYSMENU:
      return "FID_SYSMENU";
    case FID_TITLEBAR:
      return "FID_TITLEBAR";
    case FID_MINMAX:
      return "FID_MINMAX";
    case FID_MENU:
      return "FID_MENU";
    case FID_VERTSCROLL:
      return "FID_VERTSCROLL";
    case FID_HORZSCROLL:
      return "FID_HORZSCROLL";
    case FID_CLIENT:
      return "FID_CLIENT";
    default:
      return std::to_string(id);
  }
}

std::string describeWindow(const Window* w, bool withText) {
  Table& t = sessionTable();
  if (w == &t.desktop) return "desktop";
  if (w == &t.object) return "object";
  std::string name = className(w->cls);
  if (!w->parent || w->parent == &t.desktop || w->parent == &t.object) {
    name += "#" + std::to_string(w->id);
    if (withText && !w->text.empty()) name += " \"" + w->text + "\"";
    return name;
  }
  return name + "(" + idName(w->id) + ") of " + describeWindow(w->parent, false);
}

}  // namespace

std::string describe(HWND hwnd) {
  if (hwnd == 0) return "(queue)";
  Window* w = find(hwnd);
  if (!w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "stale#%lx", hwnd);
    return buf;
  }
  return describeWindow(w, true);
}

void initWindows(HAB hab, long screenCx, long screenCy) {
  Table& t = sessionTable();
  t.hab = hab;
  initRoot(t.desktop, HWND_DESKTOP, hab, screenCx, screenCy);
  initRoot(t.object, HWND_OBJECT, hab, 0, 0);
}

HAB anchorBlock() {
  Table* t = windows();
  return t ? t->hab : 0;
}

bool registerClass(PCSZ name, PFNWP proc, ULONG style, ULONG cbWindowData,
                   void (*nativeStyle)(HWND, pm::backend::NativeStyle&)) {
  std::string key = classKey(name);
  if (key.empty() || !proc) {
    setLastError(PMERR_INVALID_PARAMETERS);
    return false;
  }
  Class c;
  c.name = key;
  ULONG v = reinterpret_cast<ULONG>(name);
  c.atom = (v & 0xFFFF0000UL) == 0xFFFF0000UL ? v : 0;
  c.proc = proc;
  c.style = style;
  c.cbWindowData = cbWindowData;
  c.nativeStyle = nativeStyle;
  Table* t = windows();
  if (!t) {
    setLastError(PMERR_NOT_IN_A_PM_SESSION);
    return false;
  }
  auto& classes = t->classes;
  auto it = classes.find(key);
  // A class that windows already use keeps its address; only its data changes.
  if (it != classes.end())
    it->second = c;
  else
    classes.emplace(key, c);
  return true;
}

HWND createWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG style, LONG x, LONG y,
                  LONG cx, LONG cy, HWND hwndOwner, HWND insertBehind, ULONG id, PVOID ctlData) {
  if (!windows() || !windows()->hab) {
    setLastError(PMERR_NOT_IN_A_PM_SESSION);
    return 0;
  }
  if (!hasQueue()) {
    setLastError(PMERR_NO_MSG_QUEUE);
    return 0;
  }
  Window* parent = lookup(hwndParent ? hwndParent : HWND_DESKTOP);
  if (!parent) return 0;
  if (parent->destroying) {
    setLastError(PMERR_INVALID_HWND);
    return 0;
  }
  if (hwndOwner && hwndOwner != HWND_DESKTOP && !find(hwndOwner)) {
    setLastError(PMERR_INVALID_HWND);
    return 0;
  }
  const Class* cls = findClass(pszClass);
  if (!cls) {
    setLastError(PMERR_INVALID_PARAMETERS);
    return 0;
  }

  Table& t = sessionTable();
  size_t index = allocSlot();
  // A failure half-way (an allocation that throws) takes back what was made so far:
  // the slot, the window that never heard of its creation, or, once WM_CREATE went
  // out, the window destroyed with everything its creation did.
  struct Undo {
    Table& t;
    size_t index;
    HWND created = 0;
    bool armed = true;
    ~Undo() {
      if (!armed) return;
      if (created) {
        if (find(created)) WinDestroyWindow(created);
        return;
      }
      Window* w = t.slots[index].window.get();
      if (!w) {
        t.freeSlots.push_back(index);
        return;
      }
      unlink(w);
      accounting::remove("window", reinterpret_cast<const void*>(w->hwnd));
      freeSlot(w);
    }
  } undo{t, index};
  Slot& slot = t.slots[index];
  slot.window = std::make_unique<Window>();
  Window* w = slot.window.get();
  w->hwnd = (slot.generation << kIndexBits) | index;
  w->cls = cls;
  w->proc = cls->proc;
  w->style = style;
  w->id = id;
  w->text = pszName ? pszName : "";
  w->owner = hwndOwner == HWND_DESKTOP ? 0 : hwndOwner;
  w->x = x;
  w->y = y;
  w->cx = std::max<LONG>(cx, 0);
  w->cy = std::max<LONG>(cy, 0);
  w->hab = t.hab;
  w->words.assign(std::max<size_t>(cls->cbWindowData, sizeof(PVOID)), 0);
  w->parent = parent;
  insertChild(parent, w, insertBehind);
  HWND hwnd = w->hwnd;
  accounting::add("window", reinterpret_cast<const void*>(hwnd), describe(hwnd));

  CREATESTRUCT cs{};
  cs.pCtlData = ctlData;
  cs.id = id;
  cs.hwndInsertBehind = insertBehind;
  cs.hwndOwner = w->owner;
  cs.cy = w->cy;
  cs.cx = w->cx;
  cs.y = y;
  cs.x = x;
  cs.flStyle = style;
  cs.pszText = const_cast<PSZ>(pszName);
  cs.pszClass = const_cast<PSZ>(pszClass);
  cs.hwndParent = parent->hwnd;
  // A procedure that refuses WM_CREATE may say why through the last error.
  ERRORID before = peekLastError();
  clearLastError();
  undo.created = hwnd;
  MRESULT refused = deliver(hwnd, WM_CREATE, ctlData, &cs, Via::Sent);
  ERRORID why = peekLastError();
  w = find(hwnd);
  if (refused || !w) {
    undo.armed = false;
    if (w) WinDestroyWindow(hwnd);
    setLastError(why ? ERRORIDERROR(why) : PMERR_INVALID_PARAMETERS);
    return 0;
  }
  if (!why && before) setLastError(ERRORIDERROR(before));

  if (isTopLevel(w)) {
    pm::backend::Backend& be = pm::backend::current();
    pm::backend::NativeStyle ns;
    if (w->cls->nativeStyle) w->cls->nativeStyle(hwnd, ns);
    w->nativeTopLevel = true;
    be.createTopLevel(hwnd, ns);
    be.setTitle(hwnd, w->text);
    be.place(hwnd, {w->x, w->y, w->cx, w->cy});
    if (w->visible()) be.show(hwnd, true);
  }
  if (w->cx || w->cy)
    deliver(hwnd, WM_SIZE, MPFROM2SHORT(0, 0), MPFROM2SHORT(w->cx, w->cy), Via::Sent);
  if ((w = find(hwnd)) && reallyVisible(w)) invalidate(w);
  accounting::add("window", reinterpret_cast<const void*>(hwnd), describe(hwnd));
  undo.armed = false;
  return hwnd;
}

}  // namespace pm::core

using namespace pm::core;

extern "C" {

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData) try {
  if (pm::fault::injected("WinRegisterClass")) return FALSE;
  return registerClass(pszClassName, pfnWndProc, flStyle, cbWindowData) ? TRUE : FALSE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID) try {
  if (pm::fault::injected("WinCreateWindow")) return NULLHANDLE;
  return createWindow(hwndParent, pszClass, pszName, flStyle, x, y, cx, cy, hwndOwner,
                      hwndInsertBehind, id, pCtlData);
} catch (...) {
  return pm::core::failedEntry<HWND>({});
}

BOOL WinDestroyWindow(HWND hwnd) try {
  Window* w = lookup(hwnd);
  if (!w) return FALSE;
  if (w == desktop() || w == objectWindow()) {
    setLastError(PMERR_INVALID_HWND);
    return FALSE;
  }
  if (w->destroying) return TRUE;
  // Programs destroy what they built after a failure and only then read the error:
  // whatever the WM_DESTROY handlers run into must not replace it.
  ERRORID pending = peekLastError();

  reportAccess(AccessChange::Destroying, hwnd);
  markDestroying(w);
  releaseFor(w);
  // What a handler or the back end runs into while the windows hear of their end
  // (no memory left, say) does not keep them: they go all the same.
  try {
    if (Window* top = topLevelOf(w); top && top != w && reallyVisible(w)) invalidate(top);
    sendDestroy(hwnd);
    w = find(hwnd);
    if (w && w->nativeTopLevel) pm::backend::current().destroyTopLevel(hwnd);
  } catch (...) {
  }

  w = find(hwnd);
  if (!w) {
    restoreLastError(pending);
    return TRUE;
  }
  unlink(w);
  for (const Slot& s : sessionTable().slots)
    if (s.window && s.window->owner)
      if (Window* owner = find(s.window->owner); owner && isAncestorOrSelf(w, owner))
        s.window->owner = 0;
  freeTree(w);
  restoreLastError(pending);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) try {
  if (pm::fault::injected("WinSubclassWindow")) return nullptr;
  Window* w = lookup(hwnd);
  if (!w) return nullptr;
  if (!pfnwp || w == desktop() || w == objectWindow()) {
    setLastError(PMERR_INVALID_PARAMETERS);
    return nullptr;
  }
  PFNWP old = w->proc;
  w->proc = pfnwp;
  return old;
} catch (...) {
  return pm::core::failedEntry<PFNWP>({});
}

BOOL WinIsWindow(HAB, HWND hwnd) try {
  // A window being destroyed is still one until its last WM_DESTROY has returned.
  return find(hwnd) ? TRUE : FALSE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

HAB WinQueryAnchorBlock(HWND hwnd) try {
  Window* w = lookup(hwnd);
  return w ? w->hab : NULLHANDLE;
} catch (...) {
  return pm::core::failedEntry<HAB>({});
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) try {
  if (pm::fault::injected("WinSetWindowPtr")) return FALSE;
  Window* w = lookup(hwnd);
  if (!w) return FALSE;
  if (index == QWP_PFNWP) {
    if (!p) {
      setLastError(PMERR_INVALID_PARAMETERS);
      return FALSE;
    }
    w->proc = reinterpret_cast<PFNWP>(p);
    return TRUE;
  }
  unsigned char* at = word(w, index, sizeof(PVOID));
  if (!at) return FALSE;
  std::memcpy(at, &p, sizeof p);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) try {
  if (pm::fault::injected("WinQueryWindowPtr")) return nullptr;
  Window* w = lookup(hwnd);
  if (!w) return nullptr;
  if (index == QWP_PFNWP) return reinterpret_cast<PVOID>(w->proc);
  unsigned char* at = word(w, index, sizeof(PVOID));
  if (!at) return nullptr;
  PVOID p;
  std::memcpy(&p, at, sizeof p);
  return p;
} catch (...) {
  return pm::core::failedEntry<PVOID>({});
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) try {
  Window* w = lookup(hwnd);
  if (!w) return FALSE;
  if (index == QWL_STYLE) {
    const bool wasVisible = w->visible();
    w->style = ul;
    // A window that comes into view or leaves it through its style is painted again,
    // as one shown or hidden by WinSetWindowPos is (a hidden window keeps no region).
    if (w->visible() != wasVisible)
      if (Window* top = topLevelOf(w); top && reallyVisible(top)) invalidate(top);
    return TRUE;
  }
  if (index == QWS_ID) {
    w->id = ul;
    return TRUE;
  }
  unsigned char* at = word(w, index, sizeof(ULONG));
  if (!at) return FALSE;
  std::memcpy(at, &ul, sizeof ul);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) try {
  Window* w = lookup(hwnd);
  if (!w) return 0;
  if (index == QWL_STYLE) return w->style;
  if (index == QWS_ID) return w->id;
  unsigned char* at = word(w, index, sizeof(ULONG));
  if (!at) return 0;
  ULONG ul;
  std::memcpy(&ul, at, sizeof ul);
  return ul;
} catch (...) {
  return pm::core::failedEntry<ULONG>({});
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) try {
  Window* w = lookup(hwnd);
  if (!w) return FALSE;
  w->text = pszText ? pszText : "";
  if (w->nativeTopLevel) pm::backend::current().setTitle(hwnd, w->text);
  pm::accounting::add("window", reinterpret_cast<const void*>(hwnd), describe(hwnd));
  reportAccess(AccessChange::TextChanged, hwnd);
  if (reallyVisible(w)) invalidate(w);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) try {
  Window* w = lookup(hwnd);
  if (!w || !pchBuffer || cchBufferMax <= 0) {
    if (pchBuffer && cchBufferMax > 0) pchBuffer[0] = '\0';
    return 0;
  }
  size_t n = std::min<size_t>(w->text.size(), static_cast<size_t>(cchBufferMax - 1));
  std::memcpy(pchBuffer, w->text.data(), n);
  pchBuffer[n] = '\0';
  return static_cast<LONG>(n);
} catch (...) {
  return pm::core::failedEntry<LONG>({});
}

LONG WinQueryWindowTextLength(HWND hwnd) try {
  Window* w = lookup(hwnd);
  return w ? static_cast<LONG>(w->text.size()) : 0;
} catch (...) {
  return pm::core::failedEntry<LONG>({});
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) try {
  Window* w = lookup(hwnd);
  if (!w || w == desktop() || w == objectWindow()) return FALSE;
  bool was = !(w->style & WS_DISABLED);
  if (fEnable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  if (was != (fEnable != FALSE)) {
    if (!fEnable) {
      if (Window* f = find(focusWindow()); f && isAncestorOrSelf(w, f)) setFocus(0);
    }
    deliver(hwnd, WM_ENABLE, MPFROMSHORT(fEnable ? TRUE : FALSE), nullptr, Via::Sent);
  }
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

BOOL WinIsWindowEnabled(HWND hwnd) try {
  Window* w = lookup(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) try {
  Window* p = lookup(hwndParent);
  if (!p) return NULLHANDLE;
  for (Window* c : p->children)
    if (c->id == id) return c->hwnd;
  return NULLHANDLE;
} catch (...) {
  return pm::core::failedEntry<HWND>({});
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) try {
  Window* w = lookup(hwnd);
  if (!w) return NULLHANDLE;
  auto sibling = [&](int step) -> HWND {
    if (!w->parent) return NULLHANDLE;
    auto& sib = w->parent->children;
    auto it = std::find(sib.begin(), sib.end(), w);
    if (it == sib.end()) return NULLHANDLE;
    long i = (it - sib.begin()) + step;
    return i >= 0 && i < static_cast<long>(sib.size()) ? sib[i]->hwnd : NULLHANDLE;
  };
  switch (cmd) {
    case QW_NEXT:
      return sibling(1);
    case QW_PREV:
      return sibling(-1);
    case QW_TOP:
      return w->children.empty() ? NULLHANDLE : w->children.front()->hwnd;
    case QW_BOTTOM:
      return w->children.empty() ? NULLHANDLE : w->children.back()->hwnd;
    case QW_OWNER:
      return w->owner;
    case QW_PARENT:
      return w->parent ? w->parent->hwnd : NULLHANDLE;
    default:
      setLastError(PMERR_PARAMETER_OUT_OF_RANGE);
      return NULLHANDLE;
  }
} catch (...) {
  return pm::core::failedEntry<HWND>({});
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) try {
  HWND item = WinWindowFromID(hwndDlg, idItem);
  if (!item) {
    setLastError(PMERR_INVALID_HWND);
    return nullptr;
  }
  return WinSendMsg(item, msg, mp1, mp2);
} catch (...) {
  return pm::core::failedEntry<MRESULT>({});
}

}  // extern "C"
