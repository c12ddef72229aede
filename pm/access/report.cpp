// Reports of the windows' changes turned into ATK signals.
//
// Only accessibles that exist are told of a change, except where an assistive
// technology must hear of something it has not asked about yet: the focus, an
// activated window, a window that appears, a record added to a container whose
// children it reads. A record's selection changes each emit their own state change;
// the container's selection-changed comes once per turn of the loop.
#define ATK_DISABLE_DEPRECATION_WARNINGS
#include "pm/access/report.h"

#include "pm/access/objects.h"

#include <atk/atk.h>

#include <unordered_set>

#include "pm/access/objects.h"
#include "pm/controls/listbox.h"
#include "pm/core/focus.h"

namespace pm::access {
namespace {

using pm::core::AccessChange;

// Both the focus pointer and each set member own a reference, so a remembered object stays valid
// memory even after the tables have let it go. Whoever clears an entry must also unref it.
struct Remembered {
  AtkObject* focus = nullptr;  // referenced
  std::unordered_set<AtkObject*> selectionChanged;
  // Source id of the pending flushSelection, or 0 when none is scheduled.
  guint idle = 0;
};

Remembered& remembered() {
  static Remembered r;
  return r;
}

// The old object loses the focused state before the new one gains it, and null only clears. A
// repeated report for the same object emits nothing.
void setFocus(AtkObject* o) {
  Remembered& m = remembered();
  if (o == m.focus) return;
  if (m.focus) {
    atk_object_notify_state_change(m.focus, ATK_STATE_FOCUSED, FALSE);
    g_object_unref(m.focus);
  }
  m.focus = o ? static_cast<AtkObject*>(g_object_ref(o)) : nullptr;
  if (o) {
    atk_object_notify_state_change(o, ATK_STATE_FOCUSED, TRUE);
    atk_focus_tracker_notify(o);
  }
}

// Emits one selection-changed per remembered container and gives back the reference
// selectionChanged took. Returning G_SOURCE_REMOVE destroys the source, so the id must be zeroed
// here or no later flush would be scheduled.
gboolean flushSelection(gpointer) {
  Remembered& m = remembered();
  for (AtkObject* o : m.selectionChanged) {
    g_signal_emit_by_name(o, "selection-changed");
    g_object_unref(o);
  }
  m.selectionChanged.clear();
  m.idle = 0;
  return G_SOURCE_REMOVE;
}

void selectionChanged(AtkObject* container) {
  Remembered& m = remembered();
  // Only the first insertion takes a reference. Moving the selection from one record to another
  // reports twice, yet leaves one entry, one reference and one signal.
  if (m.selectionChanged.insert(container).second) g_object_ref(container);
  if (!m.idle) m.idle = g_idle_add(flushSelection, nullptr);
}

// The window is going: whatever is remembered of it is let go first.
void dropRemembered(HWND hwnd) {
  Remembered& m = remembered();
  // windowOf answers a record with its container's handle, so a focused record goes with its
  // container. Unlike setFocus, this emits no state change.
  if (m.focus && windowOf(m.focus) == hwnd) {
    g_object_unref(m.focus);
    m.focus = nullptr;
  }
  for (auto it = m.selectionChanged.begin(); it != m.selectionChanged.end();) {
    if (windowOf(*it) == hwnd) {
      g_object_unref(*it);
      it = m.selectionChanged.erase(it);
    } else {
      ++it;
    }
  }
}

void recordsAdded(const pm::core::AccessReport& r) {
  AtkObject* cnr = existingObject(r.window);
  // With no accessible for the container, nobody has read its children, so no record objects are
  // made.
  if (!cnr) return;
  for (size_t i = 0; i < r.count; ++i) {
    auto* rec = static_cast<const MINIRECORDCORE*>(r.items[i]);
    AtkObject* o = recordObject(r.window, rec, true);
    if (o)
      g_signal_emit_by_name(cnr, "children-changed::add",
                            static_cast<guint>(recordIndex(r.window, rec)), o);
  }
}

void recordsRemoved(const pm::core::AccessReport& r) {
  AtkObject* cnr = existingObject(r.window);
  if (!cnr) return;
  for (size_t i = 0; i < r.count; ++i) {
    auto* rec = static_cast<const MINIRECORDCORE*>(r.items[i]);
    if (AtkObject* o = recordObject(r.window, rec, false)) {
      // The focus is cleared first, so its loss is announced before the record is reported as
      // removed.
      if (remembered().focus == o) setFocus(nullptr);
      g_signal_emit_by_name(cnr, "children-changed::remove",
                            static_cast<guint>(recordIndex(r.window, rec)), o);
    }
  }
  // Null items means that every record leaves. The loop above indexes items, so count must be 0 in
  // that case. Focus on the container itself is kept; only focus on one of its records is cleared.
  if (!r.items) {
    if (remembered().focus && windowOf(remembered().focus) == r.window && remembered().focus != cnr)
      setFocus(nullptr);
    g_signal_emit_by_name(cnr, "children-changed::remove", static_cast<guint>(-1), nullptr);
  }
  // Comes last because the lookups above need the record objects still in the tables.
  forgetRecords(r.window, r.items, r.count);
}

}  // namespace

void translate(const pm::core::AccessReport& r) {
  switch (r.what) {
    case AccessChange::Focus:
      setFocus(focusObjectOf(r.window));
      break;
    case AccessChange::Activated:
      if (AtkObject* o = objectOf(r.window)) {
        g_signal_emit_by_name(o, "activate");
        atk_object_notify_state_change(o, ATK_STATE_ACTIVE, TRUE);
      }
      break;
    case AccessChange::Deactivated:
      if (AtkObject* o = existingObject(r.window)) {
        g_signal_emit_by_name(o, "deactivate");
        atk_object_notify_state_change(o, ATK_STATE_ACTIVE, FALSE);
      }
      break;
    case AccessChange::Shown:
      if (AtkObject* o = objectOf(r.window)) {
        g_signal_emit_by_name(application(), "children-changed::add",
                              static_cast<guint>(atk_object_get_index_in_parent(o)), o);
        g_signal_emit_by_name(o, "create");
      }
      break;
    case AccessChange::Hidden:
    case AccessChange::Destroying:
      // Hiding and destroying emit the same signals for a top-level window, but only destroying
      // forgets the objects.
      if (AtkObject* o = existingObject(r.window); o && isTopLevel(r.window)) {
        g_signal_emit_by_name(o, "destroy");
        g_signal_emit_by_name(application(), "children-changed::remove", static_cast<guint>(-1), o);
      }
      if (r.what == AccessChange::Destroying) {
        Remembered& m = remembered();
        // dropRemembered matches one exact window, so a focused descendant needs this walk up the
        // parents. If a button inside a dying frame has the focus, the walk starts at the button,
        // reaches the frame and drops the button's entry.
        if (m.focus) {
          // The focus may lie anywhere inside the window that goes.
          HWND f = windowOf(m.focus);
          for (HWND up = f; up; up = WinQueryWindow(up, QW_PARENT))
            if (up == r.window) {
              dropRemembered(f);
              break;
            }
        }
        // Must precede forgetWindow, since the entries are matched through the window their
        // objects still name.
        dropRemembered(r.window);
        forgetWindow(r.window);
      }
      break;
    case AccessChange::TextChanged:
      if (AtkObject* o = existingObject(r.window)) g_object_notify(G_OBJECT(o), "accessible-name");
      break;
    case AccessChange::ItemsAdded:
    case AccessChange::ItemsRemoved:
      // Item reports from a list box carry lines, not records, so they must not reach the record
      // functions, which cast each item to MINIRECORDCORE.
      if (pm::controls::listBoxOf(r.window)) {
        // A list box's lines: their accessibles are made again when asked for.
        forgetLines(r.window);
        if (AtkObject* o = existingObject(r.window))
          g_signal_emit_by_name(o, "visible-data-changed");
      } else if (r.what == AccessChange::ItemsAdded) {
        recordsAdded(r);
      } else {
        recordsRemoved(r);
      }
      break;
    case AccessChange::ItemState: {
      auto* rec = static_cast<const MINIRECORDCORE*>(r.items[0]);
      AtkObject* cnr = existingObject(r.window);
      AtkObject* o = recordObject(r.window, rec, false);
      // The bits say which attributes changed; the new value is read from the record. CRA_SELECTED
      // in bits but clear in flRecordAttr therefore announces a deselection.
      if (o && (r.bits & CRA_SELECTED))
        atk_object_notify_state_change(o, ATK_STATE_SELECTED,
                                       (rec->flRecordAttr & CRA_SELECTED) != 0);
      // Noted even when the record has no accessible of its own, because the container's selection
      // changed all the same.
      if (cnr && (r.bits & CRA_SELECTED)) selectionChanged(cnr);
      break;
    }
    case AccessChange::Announce:
      // A report without a window is announced by the application object; one without text is
      // dropped.
      if (AtkObject* o = r.window ? objectOf(r.window) : application(); o && r.text)
        g_signal_emit_by_name(o, "announcement", r.text);
      break;
    case AccessChange::Cursor:
      // A cursor that moves in a container without the input focus must not pull the accessible
      // focus to it.
      if (r.count && core::focusWindow() == r.window) {
        AtkObject* cnr = objectOf(r.window);
        AtkObject* o = recordObject(r.window, static_cast<const MINIRECORDCORE*>(r.items[0]), true);
        if (cnr && o) {
          g_signal_emit_by_name(cnr, "active-descendant-changed", o);
          setFocus(o);
        }
      }
      break;
  }
}

// The idle source is removed first so that flushSelection cannot run later. Pending selection
// signals are discarded unsent, and a second call finds nothing to release.
void forgetReports() {
  Remembered& m = remembered();
  if (m.idle) g_source_remove(m.idle);
  m.idle = 0;
  for (AtkObject* o : m.selectionChanged) g_object_unref(o);
  m.selectionChanged.clear();
  if (m.focus) g_object_unref(m.focus);
  m.focus = nullptr;
}

}  // namespace pm::access
