// What the script reads off the screen, through the public window interface only, the
// way any program could: top-level windows in z-order, a frame by its text, the
// records of a frame's container, its title, the items of a frame's list box, and
// where a record's icon is on the screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pm/os2def.h"
#include "pm/pmstdctl.h"

namespace pm::automation {

std::string windowText(HWND hwnd);

// Visible top-level windows, top of the z-order first.
std::vector<HWND> visibleTopLevels();

// The topmost top-level window whose text is `text`, or 0.
HWND findFrame(const std::string& text);

// The frame's client window (FID_CLIENT), or 0.
HWND clientOf(HWND frame);

struct RecordView {
  PMINIRECORDCORE record = nullptr;
  std::string label;
  ULONG attributes = 0;
};

// The records of a container in container order.
std::vector<RecordView> containerRecords(HWND container);

// How many records the container holds.
size_t recordCount(HWND container);

// The first record labelled `label`, or null.
PMINIRECORDCORE findRecord(HWND container, const std::string& label);

// The first record of each label, from one walk over the container: for looking up
// many labels at once. The keys point into the records' own labels, so the map is
// good only while the container's records stay as they are.
std::unordered_map<std::string_view, PMINIRECORDCORE> recordsByLabel(HWND container);

// Screen point (origin lower left) at the centre of the record's icon.
std::optional<POINTL> recordPoint(HWND container, PMINIRECORDCORE record);

// Scrolls the container, as its scroll bar would, until the record's icon and label
// lie in the part of the window that shows records.
void revealRecord(HWND container, PMINIRECORDCORE record);

// Whether a screen point lies in the part of the container's window that shows records.
bool inView(HWND container, POINTL pt);

// Screen point at the centre of a window.
POINTL windowCentre(HWND hwnd);

std::string containerTitle(HWND container);

std::vector<std::string> listItems(HWND listbox);

}  // namespace pm::automation
