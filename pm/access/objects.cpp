// The AtkObject types of the platform's accessibles and the tables that hold them.
//
// One GObject type per kind of accessible, so that each offers the ATK interfaces of
// its kind and no others (the bridge publishes an interface wherever the type has
// it): frames and alerts are AtkWindows, a container and a list box offer
// AtkSelection, a record and a push button AtkAction, and all but the application
// AtkComponent (where they are on the screen). The common part (name, role, states,
// parent and children) is the base type's, and every answer is read from the
// window's state at the moment it is asked.
#include "pm/access/objects.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pm/controls/container.h"
#include "pm/controls/listbox.h"
#include "pm/controls/msgbox.h"
#include "pm/core/accounting.h"
#include "pm/core/focus.h"
#include "pm/core/window.h"

namespace pm::access {
namespace {

// Turns windows, container records and list box lines into AtkObjects and answers ATK's questions
// about them. make() creates an object with its Node, a table takes over the one reference, and
// each answer goes from the object to its Node and from there to the live window or control. Child
// lists, indexes and lookups go through the same few walkers, so a child's index means the same
// thing in each answer. An object stays in its table until one of the forget functions drops it,
// so those must run when a window, record or line goes. Actions are only queued here and run later
// through runActions().
enum class Kind { Application, Frame, Alert, Container, Record, List, Line, Label, Button };

// What an object stands for. It holds handles and plain pointers and owns neither window nor
// record, so they must be looked up again through liveWindow, recordLive or lineLive before use.
struct Node {
  Kind kind = Kind::Application;
  HWND hwnd = 0;                        // the window; a record's or line's: its control
  const MINIRECORDCORE* rec = nullptr;  // Record
  long line = -1;                       // Line
  // Set once by letGo and not cleared again: an object that someone still references after it was
  // forgotten answers as dead from then on.
  bool defunct = false;
  std::string name;  // the last name given out (ATK keeps the pointer)
};

}  // namespace
}  // namespace pm::access

using pm::access::Kind;
using pm::access::Node;

extern "C" {
// The AtkObject has to be the first member: GObject casts between a type and its parent by using
// the same address, and the derived types below put this struct first for the same reason.
struct PmAccessible {
  AtkObject parent;
  Node* node;
};
struct PmAccessibleClass {
  AtkObjectClass parent_class;
};
}

// The types are defined by GLib's macros, which leave a few parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wcast-function-type"

G_DEFINE_TYPE(PmAccessible, pm_accessible, ATK_TYPE_OBJECT)

namespace pm::access {
namespace {

// The cast is unchecked, so it may only be given objects of the types defined here. The Node
// exists as soon as g_object_new returns.
Node* nodeOf(AtkObject* o) { return reinterpret_cast<PmAccessible*>(o)->node; }

using core::Window;

// The defunct flag is tested before the handle, so a forgotten object finds no window even if
// core::find still knows one under that handle.
Window* liveWindow(const Node* n) { return n->defunct ? nullptr : core::find(n->hwnd); }

// A WC_ constant carries the class atom in the pointer's value, so it is compared as a number and
// must not be read as a string.
bool classIs(const Window* w, PCSZ wc) {
  return w->cls && w->cls->atom == reinterpret_cast<ULONG>(wc);
}

// What accessible a window has, if any: false for the windows that only hold others
// (a frame's title bar and buttons, a message box's client).
bool kindOfWindow(const Window* w, Kind& kind) {
  // A null window and one being destroyed have no accessible, so callers may pass the result of
  // core::find directly. kind is written only when the answer is true.
  if (!w || w->destroying) return false;
  // Only a frame directly on the desktop counts as a frame here. A frame inside another window
  // reaches the class tests further down, matches none of them and is looked through like a title
  // bar.
  if (w->parent == core::desktop()) {
    if (!classIs(w, WC_FRAME)) return false;
    kind = Kind::Frame;
    for (const Window* c : w->children)
      if (c->id == FID_CLIENT && c->cls && c->cls->name == controls::kMessageBoxClientClass)
        kind = Kind::Alert;
    return true;
  }
  if (classIs(w, WC_CONTAINER))
    kind = Kind::Container;
  else if (classIs(w, WC_LISTBOX))
    kind = Kind::List;
  else if (classIs(w, WC_STATIC))
    kind = Kind::Label;
  else if (classIs(w, WC_BUTTON))
    kind = Kind::Button;
  else
    return false;
  return true;
}

// The accessible children of a window: those of its visible descendants that have an
// accessible, looking through the ones that have none.
void childWindows(const Window* w, std::vector<HWND>& out) {
  // The list is walked from its end, as topLevels does. nChildren, refChild and indexInParent all
  // rely on this one order, so changing it in one place would make a child's index and the child
  // disagree.
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    const Window* c = *it;
    // A hidden window is skipped together with everything below it, since the walk does not go
    // into it.
    if (!c->visible() || c->destroying) continue;
    Kind k;
    // The walk stops at a window that has an accessible. With a frame holding a client window that
    // holds two list boxes, the client gives nothing itself and the frame gets the two list boxes
    // as its children.
    if (kindOfWindow(c, k))
      out.push_back(c->hwnd);
    else
      childWindows(c, out);
  }
}

std::vector<HWND> topLevels() {
  std::vector<HWND> out;
  if (const Window* d = core::desktop()) {
    for (auto it = d->children.rbegin(); it != d->children.rend(); ++it) {
      Kind k;
      if ((*it)->visible() && kindOfWindow(*it, k)) out.push_back((*it)->hwnd);
    }
  }
  return out;
}

// Serves a container's own node and its records' nodes alike, because a record's node carries the
// handle of its container.
controls::Container* containerFor(const Node* n) {
  return liveWindow(n) ? controls::containerOf(n->hwnd) : nullptr;
}

controls::ListBox* listFor(const Node* n) {
  return liveWindow(n) ? controls::listBoxOf(n->hwnd) : nullptr;
}

// Has to be true before n->rec is read: the record is the program's memory and may have been taken
// out of the container since the object was made.
bool recordLive(const Node* n) {
  const controls::Container* c = containerFor(n);
  return c && c->records().isInserted(n->rec);
}

bool lineLive(const Node* n) {
  const controls::ListBox* l = listFor(n);
  return l && n->line >= 0 && static_cast<size_t>(n->line) < l->items().size();
}

// The tables. The application's object lives for the session; every other one is
// held here from when it was made until it is forgotten.
struct Tables {
  AtkObject* app = nullptr;
  std::unordered_map<HWND, AtkObject*> windows;
  // Keyed by the record's address alone, so an entry has to go before that address can stand for
  // another record.
  std::unordered_map<const MINIRECORDCORE*, AtkObject*> records;
  // Ordered by list box first and line second, which keeps the lines of one list box next to each
  // other; forgetLines depends on that.
  std::map<std::pair<HWND, long>, AtkObject*> lines;
  // Holds the handle and the record rather than the AtkObject, so an action may outlive its
  // object; runActions checks both again before it uses them.
  struct Action {
    bool open;  // a record to open, else a button to click
    HWND hwnd;
    const MINIRECORDCORE* rec;
  };
  std::deque<Action> actions;
};

Tables& tables() {
  static Tables t;
  return t;
}

// Declared ahead because make needs it, while its body needs the type functions that the GLib
// macros define further down.
GType typeFor(Kind k);

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Application:
      return "application";
    case Kind::Frame:
      return "frame";
    case Kind::Alert:
      return "alert";
    case Kind::Container:
      return "container";
    case Kind::Record:
      return "record";
    case Kind::List:
      return "list";
    case Kind::Line:
      return "line";
    case Kind::Label:
      return "label";
    case Kind::Button:
      return "button";
  }
  return "?";
}

AtkRole roleFor(Kind k) {
  switch (k) {
    case Kind::Application:
      return ATK_ROLE_APPLICATION;
    case Kind::Frame:
      return ATK_ROLE_FRAME;
    case Kind::Alert:
      return ATK_ROLE_ALERT;
    case Kind::Container:
      return ATK_ROLE_LAYERED_PANE;
    case Kind::Record:
      return ATK_ROLE_ICON;
    case Kind::List:
      return ATK_ROLE_LIST;
    case Kind::Line:
      return ATK_ROLE_LIST_ITEM;
    case Kind::Label:
      return ATK_ROLE_LABEL;
    case Kind::Button:
      return ATK_ROLE_PUSH_BUTTON;
  }
  return ATK_ROLE_UNKNOWN;
}

// Creates an object that is in no table yet. The reference from g_object_new passes to the caller,
// which must store the object, and fill in rec or line where the kind has one.
AtkObject* make(Kind kind, HWND hwnd, AtkObject* parent) {
  auto* o = static_cast<AtkObject*>(g_object_new(typeFor(kind), nullptr));
  Node* n = nodeOf(o);
  n->kind = kind;
  n->hwnd = hwnd;
  o->role = roleFor(kind);
  if (parent) atk_object_set_parent(o, parent);
  // Each entry added here is taken out again in letGo, or in forgetAll for the application's
  // object; a new way to drop an object must do the same.
  pm::accounting::add("accessible", o, kindName(kind));
  return o;
}

// Gives up the table's reference. Callers erase the table entry first, so that a listener reached
// by the signal cannot look the dying object up again.
void letGo(AtkObject* o) {
  Node* n = nodeOf(o);
  if (!n->defunct) {
    // Set before the signal goes out, so a listener that asks for the states while it runs already
    // gets the defunct one.
    n->defunct = true;
    atk_object_notify_state_change(o, ATK_STATE_DEFUNCT, TRUE);
  }
  pm::accounting::remove("accessible", o);
  g_object_unref(o);
}

// Screen rectangle of a window rectangle, with the origin at the upper left of the
// screen as AT-SPI has it.
void extentsOf(HWND hwnd, RECTL r, gint* x, gint* y, gint* cx, gint* cy, AtkCoordType type) {
  // Window coordinates grow upwards from the lower left, so the top edge is turned over against
  // the screen's height. On a screen 1080 high, a rectangle mapped to bottom 100 and top 300 gives
  // y = 1080 - 300 = 780 and a height of 200.
  POINTL pts[2] = {{r.xLeft, r.yBottom}, {r.xRight, r.yTop}};
  WinMapWindowPoints(hwnd, HWND_DESKTOP, pts, 2);
  const LONG screenCy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  *x = pts[0].x;
  *y = screenCy - pts[1].y;
  *cx = pts[1].x - pts[0].x;
  *cy = pts[1].y - pts[0].y;
  // Relative to the top-level window, its upper left corner is taken off. If that window's top
  // edge is at 830 on the 1080 high screen, its corner is at 250, and a y of 780 becomes 530.
  if (type == ATK_XY_WINDOW) {
    if (const Window* w = core::find(hwnd)) {
      const Window* top = core::topLevelOf(const_cast<Window*>(w));
      if (top) {
        *x -= top->x;
        *y -= screenCy - (top->y + top->cy);
      }
    }
  }
}

// --- the base type: name, role, states, parent and children ---------------------

const gchar* getName(AtkObject* o) {
  Node* n = nodeOf(o);
  std::string name;
  switch (n->kind) {
    case Kind::Application:
      name = program_invocation_short_name;
      break;
    case Kind::Record:
      if (recordLive(n) && n->rec->pszIcon) name = n->rec->pszIcon;
      break;
    case Kind::Line:
      if (lineLive(n)) name = listFor(n)->items().text(static_cast<size_t>(n->line));
      break;
    case Kind::Container:
      if (controls::Container* c = containerFor(n); c && c->view().title) name = c->view().title;
      break;
    default:
      if (const Window* w = liveWindow(n)) name = w->text;
  }
  // The text is kept in the node because ATK gets a bare pointer. It stays good until the next
  // call for the same object or until the object is freed. An object that is no longer live gets
  // an empty name, not null.
  n->name = std::move(name);
  return n->name.c_str();
}

// Must agree with refChild, which accepts indexes below this count. Sizes are cut to G_MAXINT
// because ATK counts in gint.
gint nChildren(AtkObject* o) {
  Node* n = nodeOf(o);
  switch (n->kind) {
    case Kind::Application:
      return static_cast<gint>(topLevels().size());
    case Kind::Container:
      if (const controls::Container* c = containerFor(n))
        return static_cast<gint>(std::min<size_t>(c->records().size(), G_MAXINT));
      return 0;
    case Kind::List:
      if (const controls::ListBox* l = listFor(n))
        return static_cast<gint>(std::min<size_t>(l->items().size(), G_MAXINT));
      return 0;
    case Kind::Record:
    case Kind::Line:
      return 0;
    default:
      if (const Window* w = liveWindow(n)) {
        std::vector<HWND> kids;
        childWindows(w, kids);
        return static_cast<gint>(kids.size());
      }
      return 0;
  }
}

// Looks in the table first, so asking twice for a line gives the same object. The index is not
// compared with the list's size here; refChild does that before calling.
AtkObject* lineObject(HWND list, long index) {
  Tables& t = tables();
  auto key = std::make_pair(list, index);
  if (auto it = t.lines.find(key); it != t.lines.end()) return it->second;
  AtkObject* parent = objectOf(list);
  if (!parent) return nullptr;
  AtkObject* o = make(Kind::Line, list, parent);
  nodeOf(o)->line = index;
  t.lines.emplace(key, o);
  return o;
}

AtkObject* refChild(AtkObject* o, gint i) {
  Node* n = nodeOf(o);
  if (i < 0) return nullptr;
  AtkObject* child = nullptr;
  switch (n->kind) {
    case Kind::Application: {
      auto tops = topLevels();
      if (static_cast<size_t>(i) < tops.size()) child = objectOf(tops[i]);
      break;
    }
    case Kind::Container:
      if (const controls::Container* c = containerFor(n))
        child = recordObject(n->hwnd, c->records().at(static_cast<size_t>(i)), true);
      break;
    case Kind::List:
      if (const controls::ListBox* l = listFor(n); l && static_cast<size_t>(i) < l->items().size())
        child = lineObject(n->hwnd, i);
      break;
    case Kind::Record:
    case Kind::Line:
      break;
    default:
      if (const Window* w = liveWindow(n)) {
        std::vector<HWND> kids;
        childWindows(w, kids);
        if (static_cast<size_t>(i) < kids.size()) child = objectOf(kids[i]);
      }
  }
  // ATK expects a reference of the caller's own from this call, so one is added; the table keeps
  // its own.
  return child ? static_cast<AtkObject*>(g_object_ref(child)) : nullptr;
}

// The inverse of refChild. The answer is -1 for the application, for anything no longer live, and
// for a hidden window, which is not among its parent's children.
gint indexInParent(AtkObject* o) {
  Node* n = nodeOf(o);
  switch (n->kind) {
    case Kind::Application:
      return -1;
    case Kind::Record:
      return static_cast<gint>(recordIndex(n->hwnd, n->rec));
    case Kind::Line:
      return lineLive(n) ? static_cast<gint>(n->line) : -1;
    default:
      break;
  }
  const Window* w = liveWindow(n);
  if (!w) return -1;
  std::vector<HWND> siblings;
  if (isTopLevel(n->hwnd)) {
    siblings = topLevels();
  } else {
    // The nearest ancestor that has an accessible holds this one among its children.
    const Window* up = w->parent;
    Kind k;
    while (up && up != core::desktop() && !kindOfWindow(up, k)) up = up->parent;
    if (!up) return -1;
    childWindows(up, siblings);
  }
  auto it = std::find(siblings.begin(), siblings.end(), n->hwnd);
  return it == siblings.end() ? -1 : static_cast<gint>(it - siblings.begin());
}

// Up to and including this many records a container tells of each one; with 10001 it reports that
// it manages its descendants, and refStateSet adds that state.
constexpr size_t kMostPublishedRecords = 10000;

// Unlike a window's own visible flag, this needs every ancestor up to the desktop to be visible
// too. A chain that ends without meeting the desktop counts as not shown.
bool reallyShown(const Window* w) {
  for (; w && w != core::desktop(); w = w->parent)
    if (!w->visible()) return false;
  return w != nullptr;
}

AtkStateSet* refStateSet(AtkObject* o) {
  // Starts from the set ATK's own class makes, whose reference passes to the caller; everything
  // below only adds to it.
  AtkStateSet* set = ATK_OBJECT_CLASS(pm_accessible_parent_class)->ref_state_set(o);
  Node* n = nodeOf(o);
  auto add = [set](AtkStateType s) { atk_state_set_add_state(set, s); };
  if (n->kind == Kind::Application) return set;
  const Window* w = liveWindow(n);
  // A live control is not enough for a record or a line, which can be gone while the control
  // remains. The switch below reads the record and the line without testing them again, so this
  // must come first.
  const bool live = w && (n->kind == Kind::Record ? recordLive(n)
                          : n->kind == Kind::Line ? lineLive(n)
                                                  : true);
  if (!live) {
    add(ATK_STATE_DEFUNCT);
    return set;
  }
  add(ATK_STATE_ENABLED);
  add(ATK_STATE_SENSITIVE);
  if (w->visible()) add(ATK_STATE_VISIBLE);
  if (reallyShown(w)) add(ATK_STATE_SHOWING);
  // Keyboard focus belongs to the control's window. For a record or a line, n->hwnd is that
  // control, so it counts as focused only when it also has the cursor.
  const bool focused = core::focusWindow() == n->hwnd;
  switch (n->kind) {
    case Kind::Frame:
    case Kind::Alert:
      if (core::activeWindow() == n->hwnd) add(ATK_STATE_ACTIVE);
      if (n->kind == Kind::Alert) add(ATK_STATE_MODAL);
      break;
    case Kind::Container:
    case Kind::List:
      add(ATK_STATE_FOCUSABLE);
      // The bridge walks every child of an object that does not manage them when an
      // assistive technology turns up, and tells of added and removed children only
      // for those that do not: a container publishes its records one by one while
      // they are few, a list box never its lines.
      if (n->kind == Kind::List || containerFor(n)->records().size() > kMostPublishedRecords)
        add(ATK_STATE_MANAGES_DESCENDANTS);
      if (n->kind == Kind::List) add(ATK_STATE_MULTISELECTABLE);
      if (focused) add(ATK_STATE_FOCUSED);
      break;
    case Kind::Record:
      add(ATK_STATE_SELECTABLE);
      add(ATK_STATE_FOCUSABLE);
      if (n->rec->flRecordAttr & CRA_SELECTED) add(ATK_STATE_SELECTED);
      if ((n->rec->flRecordAttr & CRA_CURSORED) && focused) add(ATK_STATE_FOCUSED);
      break;
    case Kind::Line: {
      const controls::ListBox* l = listFor(n);
      add(ATK_STATE_SELECTABLE);
      add(ATK_STATE_FOCUSABLE);
      if (l->items().selected(static_cast<size_t>(n->line))) add(ATK_STATE_SELECTED);
      if (focused && const_cast<controls::ListBox*>(l)->view().cursor == n->line)
        add(ATK_STATE_FOCUSED);
      break;
    }
    case Kind::Button:
      add(ATK_STATE_FOCUSABLE);
      if (focused) add(ATK_STATE_FOCUSED);
      break;
    case Kind::Label:
    case Kind::Application:
      break;
  }
  return set;
}

}  // namespace
}  // namespace pm::access

// GObject runs this inside g_object_new, before make fills the node in.
static void pm_accessible_init(PmAccessible* self) { self->node = new Node; }

// Runs when the last reference goes, which may be later than letGo if someone else still holds the
// object. The parent's finalize has to be called for ATK to free its own part.
static void pm_accessible_finalize(GObject* object) {
  delete reinterpret_cast<PmAccessible*>(object)->node;
  G_OBJECT_CLASS(pm_accessible_parent_class)->finalize(object);
}

// A derived type starts with a copy of its parent's class structure, so these functions serve all
// the kinds and the derived class_init functions can stay empty.
static void pm_accessible_class_init(PmAccessibleClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = pm_accessible_finalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = pm::access::getName;
  atk->get_n_children = pm::access::nChildren;
  atk->ref_child = pm::access::refChild;
  atk->get_index_in_parent = pm::access::indexInParent;
  atk->ref_state_set = pm::access::refStateSet;
}

// --- interfaces --------------------------------------------------------------------

namespace pm::access {
namespace {

// All four values are zeroed first, so an object that is gone reports an empty rectangle instead
// of leaving the caller's variables unset.
void getExtents(AtkComponent* c, gint* x, gint* y, gint* cx, gint* cy, AtkCoordType type) {
  *x = *y = *cx = *cy = 0;
  Node* n = nodeOf(ATK_OBJECT(c));
  if (!liveWindow(n)) return;
  RECTL r{};
  if (n->kind == Kind::Record) {
    if (!recordLive(n)) return;
    controls::Container* cnr = containerFor(n);
    auto* rec = const_cast<PMINIRECORDCORE>(n->rec);
    RECTL icon = cnr->iconRect(rec), text = cnr->textRect(rec);
    // The smallest rectangle around both icon and text. An icon from (10, 40) to (42, 72) with a
    // text from (0, 20) to (60, 36) gives (0, 20) to (60, 72).
    r = {std::min(icon.xLeft, text.xLeft), std::min(icon.yBottom, text.yBottom),
         std::max(icon.xRight, text.xRight), std::max(icon.yTop, text.yTop)};
  } else if (n->kind == Kind::Line) {
    if (!lineLive(n)) return;
    r = listFor(n)->itemRect(n->line);
  } else if (!WinQueryWindowRect(n->hwnd, &r)) {
    return;
  }
  extentsOf(n->hwnd, r, x, y, cx, cy, type);
}

void componentInit(AtkComponentIface* iface) { iface->get_extents = getExtents; }

// A record's one action opens it, a button's clicks it; both run after the bridge
// answered, from the platform's loop (runActions).
gint nActions(AtkAction*) { return 1; }

const gchar* actionName(AtkAction* a, gint i) {
  if (i != 0) return nullptr;
  return nodeOf(ATK_OBJECT(a))->kind == Kind::Record ? "activate" : "click";
}

// TRUE means the action was queued, not that it has run. For a button, rec is null and the open
// flag is false.
gboolean doAction(AtkAction* a, gint i) {
  Node* n = nodeOf(ATK_OBJECT(a));
  if (i != 0 || !liveWindow(n)) return FALSE;
  if (n->kind == Kind::Record && !recordLive(n)) return FALSE;
  tables().actions.push_back({n->kind == Kind::Record, n->hwnd, n->rec});
  return TRUE;
}

void actionInit(AtkActionIface* iface) {
  iface->get_n_actions = nActions;
  iface->get_name = actionName;
  iface->do_action = doAction;
}

// Selection: a container's selected records, a list box's selected lines, in their
// order; selecting sends the control the message the program would.
std::vector<long> selectedIndexes(Node* n) {
  std::vector<long> out;
  if (n->kind == Kind::Container) {
    if (const controls::Container* c = containerFor(n)) {
      const auto& store = c->records();
      // Each entry is tested again for being inserted and still selected, so the result follows
      // the records' present state.
      for (PMINIRECORDCORE rec : store.selected())
        if (store.isInserted(rec) && (rec->flRecordAttr & CRA_SELECTED))
          out.push_back(static_cast<long>(store.indexOf(rec)));
    }
  } else if (const controls::ListBox* l = listFor(n)) {
    const auto& items = l->items();
    for (size_t i = 0; i < items.size() && out.size() < items.selectedCount(); ++i)
      if (items.selected(i)) out.push_back(static_cast<long>(i));
  }
  // Callers address the result by position, so it has to be ascending and free of duplicates
  // whatever order the store gave.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

gint selectionCount(AtkSelection* s) {
  return static_cast<gint>(selectedIndexes(nodeOf(ATK_OBJECT(s))).size());
}

// i counts within the selection, not among the children: with children 2 and 5 selected, i = 1
// gives child 5.
AtkObject* refSelection(AtkSelection* s, gint i) {
  auto sel = selectedIndexes(nodeOf(ATK_OBJECT(s)));
  if (i < 0 || static_cast<size_t>(i) >= sel.size()) return nullptr;
  return refChild(ATK_OBJECT(s), static_cast<gint>(sel[i]));
}

gboolean isChildSelected(AtkSelection* s, gint i) {
  Node* n = nodeOf(ATK_OBJECT(s));
  if (i < 0) return FALSE;
  if (n->kind == Kind::Container) {
    const controls::Container* c = containerFor(n);
    PMINIRECORDCORE rec = c ? c->records().at(static_cast<size_t>(i)) : nullptr;
    return rec && (rec->flRecordAttr & CRA_SELECTED);
  }
  const controls::ListBox* l = listFor(n);
  return l && static_cast<size_t>(i) < l->items().size() && l->items().selected(i);
}

// Here i is the child's index. Whatever is not a container is taken for a list box, which holds
// because only those two kinds get the selectable type.
gboolean select(AtkSelection* s, gint i, bool on) {
  Node* n = nodeOf(ATK_OBJECT(s));
  if (i < 0) return FALSE;
  if (n->kind == Kind::Container) {
    const controls::Container* c = containerFor(n);
    PMINIRECORDCORE rec = c ? c->records().at(static_cast<size_t>(i)) : nullptr;
    if (!rec) return FALSE;
    return WinSendMsg(n->hwnd, CM_SETRECORDEMPHASIS, MPFROMP(rec),
                      MPFROM2SHORT(on ? TRUE : FALSE, CRA_SELECTED)) != nullptr;
  }
  if (!listFor(n) || i > SHRT_MAX) return FALSE;  // messages name lines by 16 bits
  return WinSendMsg(n->hwnd, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(on ? TRUE : FALSE)) !=
         nullptr;
}

gboolean addSelection(AtkSelection* s, gint i) { return select(s, i, true); }
// ATK passes a position within the selection here, while addSelection gets a child's index. With 2
// and 5 selected, i = 0 deselects child 2.
gboolean removeSelection(AtkSelection* s, gint i) {
  auto sel = selectedIndexes(nodeOf(ATK_OBJECT(s)));
  return i >= 0 && static_cast<size_t>(i) < sel.size() &&
         select(s, static_cast<gint>(sel[i]), false);
}
gboolean clearSelection(AtkSelection* s) {
  // The loop runs over a list taken beforehand, so deselecting one child does not shift the
  // positions of those still to come.
  for (long i : selectedIndexes(nodeOf(ATK_OBJECT(s)))) select(s, static_cast<gint>(i), false);
  return TRUE;
}

void selectionInit(AtkSelectionIface* iface) {
  iface->get_selection_count = selectionCount;
  iface->ref_selection = refSelection;
  iface->is_child_selected = isChildSelected;
  iface->add_selection = addSelection;
  iface->remove_selection = removeSelection;
  iface->clear_selection = clearSelection;
}

// AtkWindow has signals but no methods, so there is nothing to fill in; implementing it is what
// makes those signals available on the type.
void windowInit(AtkWindowIface*) {}

}  // namespace
}  // namespace pm::access

// One type per kind, each with its interfaces.
#define PM_ACCESSIBLE_STRUCTS(Name) \
  extern "C" {                      \
  struct Name {                     \
    PmAccessible parent;            \
  };                                \
  struct Name##Class {              \
    PmAccessibleClass parent_class; \
  };                                \
  }

PM_ACCESSIBLE_STRUCTS(PmAccWindow)
G_DEFINE_TYPE_WITH_CODE(PmAccWindow, pm_acc_window, pm_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, pm::access::windowInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, pm::access::componentInit))
static void pm_acc_window_init(PmAccWindow*) {}
static void pm_acc_window_class_init(PmAccWindowClass*) {}

PM_ACCESSIBLE_STRUCTS(PmAccSelectable)
G_DEFINE_TYPE_WITH_CODE(PmAccSelectable, pm_acc_selectable, pm_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, pm::access::selectionInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, pm::access::componentInit))
static void pm_acc_selectable_init(PmAccSelectable*) {}
static void pm_acc_selectable_class_init(PmAccSelectableClass*) {}

PM_ACCESSIBLE_STRUCTS(PmAccActionable)
G_DEFINE_TYPE_WITH_CODE(PmAccActionable, pm_acc_actionable, pm_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, pm::access::actionInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, pm::access::componentInit))
static void pm_acc_actionable_init(PmAccActionable*) {}
static void pm_acc_actionable_class_init(PmAccActionableClass*) {}

PM_ACCESSIBLE_STRUCTS(PmAccPart)
G_DEFINE_TYPE_WITH_CODE(PmAccPart, pm_acc_part, pm_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, pm::access::componentInit))
static void pm_acc_part_init(PmAccPart*) {}
static void pm_acc_part_class_init(PmAccPartClass*) {}

#pragma GCC diagnostic pop

namespace pm::access {
namespace {

// Decides which interfaces an object offers. The functions behind an interface assume the kinds
// listed here, so a new kind must not be given a type whose functions cannot handle it.
GType typeFor(Kind k) {
  switch (k) {
    case Kind::Application:
      return pm_accessible_get_type();
    case Kind::Frame:
    case Kind::Alert:
      return pm_acc_window_get_type();
    case Kind::Container:
    case Kind::List:
      return pm_acc_selectable_get_type();
    case Kind::Record:
    case Kind::Button:
      return pm_acc_actionable_get_type();
    case Kind::Line:
    case Kind::Label:
      return pm_acc_part_get_type();
  }
  return pm_accessible_get_type();
}

}  // namespace

// Made on the first call and then kept until forgetAll; a call after that would make a new one.
AtkObject* application() {
  Tables& t = tables();
  if (!t.app) t.app = make(Kind::Application, 0, nullptr);
  return t.app;
}

bool isTopLevel(HWND hwnd) {
  const Window* w = core::find(hwnd);
  return w && w->parent == core::desktop();
}

// Only looks and does not create, for callers that must not bring an object into being.
AtkObject* existingObject(HWND hwnd) {
  Tables& t = tables();
  auto it = t.windows.find(hwnd);
  return it == t.windows.end() ? nullptr : it->second;
}

// Finds or makes the object, and makes the missing ancestors' objects on the way, since each needs
// its parent. Visibility is not tested, so a hidden window can have an object without being listed
// as a child.
AtkObject* objectOf(HWND hwnd) {
  if (AtkObject* o = existingObject(hwnd)) return o;
  Window* w = core::find(hwnd);
  Kind kind;
  if (!kindOfWindow(w, kind)) return nullptr;
  AtkObject* parent = nullptr;
  if (w->parent == core::desktop()) {
    parent = application();
  } else {
    Window* up = w->parent;
    Kind k;
    while (up && up != core::desktop() && !kindOfWindow(up, k)) up = up->parent;
    // Windows below a top-level window that is not a frame end up here: no ancestor has an
    // accessible to hang them on, so they get none.
    if (!up || up == core::desktop()) return nullptr;
    parent = objectOf(up->hwnd);
    if (!parent) return nullptr;
  }
  AtkObject* o = make(kind, hwnd, parent);
  tables().windows.emplace(hwnd, o);
  return o;
}

long recordIndex(HWND container, const MINIRECORDCORE* rec) {
  const controls::Container* c = core::find(container) ? controls::containerOf(container) : nullptr;
  if (!c || !c->records().isInserted(rec)) return -1;
  return static_cast<long>(c->records().indexOf(rec));
}

// An object already in the table is returned without checking that the record is still inserted,
// so forgetRecords must have run for records that left. With make false, nothing is created.
AtkObject* recordObject(HWND container, const MINIRECORDCORE* rec, bool make) {
  Tables& t = tables();
  if (auto it = t.records.find(rec); it != t.records.end()) return it->second;
  if (!make || recordIndex(container, rec) < 0) return nullptr;
  AtkObject* parent = objectOf(container);
  if (!parent) return nullptr;
  // The parameter make hides the function of that name, hence the qualified call.
  AtkObject* o = access::make(Kind::Record, container, parent);
  nodeOf(o)->rec = rec;
  t.records.emplace(rec, o);
  return o;
}

// Focus inside a container is reported on the record with the cursor. If no record has it, and for
// every other window, the window's own object is used.
AtkObject* focusObjectOf(HWND hwnd) {
  if (const Window* w = core::find(hwnd); w && classIs(w, WC_CONTAINER)) {
    const controls::Container* c = controls::containerOf(hwnd);
    const auto& store = c->records();
    if (PMINIRECORDCORE rec = store.nextWith(nullptr, CRA_CURSORED))
      if (AtkObject* o = recordObject(hwnd, rec, true)) return o;
  }
  return objectOf(hwnd);
}

HWND windowOf(AtkObject* object) { return object ? nodeOf(object)->hwnd : 0; }

// With recs null, all records of the container go and count is ignored. Otherwise the pointers
// serve only as keys and are not read, so the records may already be freed.
void forgetRecords(HWND container, const void* const* recs, size_t count) {
  Tables& t = tables();
  auto drop = [&](auto it) {
    AtkObject* o = it->second;
    t.records.erase(it);
    letGo(o);
  };
  if (!recs) {
    for (auto it = t.records.begin(); it != t.records.end();) {
      // Taken before the drop, because erasing an entry makes its own iterator unusable.
      auto next = std::next(it);
      if (nodeOf(it->second)->hwnd == container) drop(it);
      it = next;
    }
    return;
  }
  for (size_t i = 0; i < count; ++i)
    if (auto it = t.records.find(static_cast<const MINIRECORDCORE*>(recs[i]));
        it != t.records.end())
      drop(it);
}

void forgetLines(HWND listbox) {
  Tables& t = tables();
  // LONG_MIN sorts before every line, so this finds the list box's first entry. With keys (5,0),
  // (5,7) and (6,1), forgetting 5 starts at (5,0) and stops at (6,1).
  auto it = t.lines.lower_bound({listbox, LONG_MIN});
  while (it != t.lines.end() && it->first.first == listbox) {
    AtkObject* o = it->second;
    it = t.lines.erase(it);
    letGo(o);
  }
}

void forgetWindow(HWND hwnd) {
  Tables& t = tables();
  const Window* going = core::find(hwnd);
  // The handles are collected first and dropped afterwards, because erasing while walking the
  // table would break the walk.
  std::vector<HWND> gone;
  for (const auto& [h, o] : t.windows) {
    const Window* w = core::find(h);
    // An entry goes when its window no longer exists, or when climbing its parents meets the
    // window that is going, which includes that window itself.
    bool inside = !w;
    for (const Window* up = w; up && !inside; up = up->parent) inside = up == going;
    if (inside) gone.push_back(h);
  }
  for (HWND h : gone) {
    // Called for each window whatever its kind; where there are no records or lines, nothing
    // happens. They go before the control's own object.
    forgetRecords(h, nullptr, 0);
    forgetLines(h);
    auto it = t.windows.find(h);
    AtkObject* o = it->second;
    t.windows.erase(it);
    letGo(o);
  }
}

// The loop ends because each round removes at least the entry it was called with: a live window
// matches itself, and a dead handle counts as gone.
void forgetAll() {
  Tables& t = tables();
  while (!t.windows.empty()) forgetWindow(t.windows.begin()->first);
  t.actions.clear();
  // The application's object is released directly and not through letGo, so no defunct signal is
  // sent for it.
  if (t.app) {
    pm::accounting::remove("accessible", t.app);
    g_object_unref(t.app);
    t.app = nullptr;
  }
}

// Counts what the tables hold. An object already forgotten but still referenced elsewhere is not
// included.
size_t liveObjects() {
  const Tables& t = tables();
  return (t.app ? 1 : 0) + t.windows.size() + t.records.size() + t.lines.size();
}

bool actionsPending() { return !tables().actions.empty(); }

void runActions() {
  Tables& t = tables();
  while (!t.actions.empty()) {
    Tables::Action a = t.actions.front();
    // Removed before it runs, because opening a record or clicking a button calls the program,
    // which may lead back here; the same action must not run twice.
    t.actions.pop_front();
    // Time has passed since the action was queued, and an earlier action may have closed this
    // window or removed the record, so both are checked again and a stale action is dropped.
    if (!core::find(a.hwnd)) continue;
    if (a.open) {
      controls::Container* c = controls::containerOf(a.hwnd);
      if (c && c->records().isInserted(a.rec)) c->open(const_cast<PMINIRECORDCORE>(a.rec));
    } else {
      WinSendMsg(a.hwnd, BM_CLICK, nullptr, nullptr);
    }
  }
}

}  // namespace pm::access
