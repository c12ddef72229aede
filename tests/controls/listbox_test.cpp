// The list box: items, selection and scrolling, by message and by input.
#include "pm/controls/listbox.h"

#include <string>

#include "fixture.h"

namespace ctltest {
namespace {

class ListBoxTest : public ControlTest {
 protected:
  HWND make(ULONG style) { return createControl(WC_LISTBOX, style); }
  static LONG insert(HWND lb, SHORT where, const char* text) {
    return static_cast<LONG>(
        LONGFROMMR(WinSendMsg(lb, LM_INSERTITEM, MPFROM2SHORT(where, 0), MPFROMP(text))));
  }
  static std::string text(HWND lb, SHORT i, USHORT cchMax = 64) {
    char buf[64] = "";
    WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(i, cchMax), MPFROMP(buf));
    return buf;
  }
  static std::string all(HWND lb) {
    std::string out;
    const LONG n =
        static_cast<LONG>(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMCOUNT, nullptr, nullptr)));
    for (LONG i = 0; i < n; ++i) out += (i ? " " : "") + text(lb, static_cast<SHORT>(i));
    return out;
  }
  static SHORT query(HWND lb, ULONG msg) {
    return static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(lb, msg, MPFROMSHORT(LIT_FIRST), nullptr)));
  }
  static LONG top(HWND lb) { return query(lb, LM_QUERYTOPINDEX); }
};

TEST_F(ListBoxTest, ItemsAreInsertedCountedAndRead) {
  HWND lb = make(LS_NOADJUSTPOS | LS_HORZSCROLL);
  EXPECT_EQ(insert(lb, LIT_END, "one"), 0);
  EXPECT_EQ(insert(lb, LIT_END, ""), 1);
  EXPECT_EQ(insert(lb, 0, "zero"), 0);
  EXPECT_EQ(all(lb), "zero one ");
  EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(1), nullptr)), 3u);
  EXPECT_EQ(text(lb, 0, 3), "ze");  // cut to the buffer, always terminated
  EXPECT_EQ(static_cast<SHORT>(
                SHORT1FROMMR(WinSendMsg(lb, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(3), nullptr))),
            LIT_ERROR);
  EXPECT_EQ(insert(lb, 7, "too far"), LIT_ERROR);
  // Appended texts of every size keep their length: short ones share the list's
  // blocks, the longest have blocks of their own.
  for (const size_t n : {size_t{16383}, size_t{16384}, size_t{16385}, size_t{70000}}) {
    const LONG at = insert(lb, LIT_END, std::string(n, 'w').c_str());
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(at), nullptr)), n);
  }

  HWND sorted = make(0);
  for (const char* t : {"delta", "Bravo", "charlie", "alpha"}) insert(sorted, LIT_SORTASCENDING, t);
  EXPECT_EQ(all(sorted), "alpha Bravo charlie delta");

  EXPECT_NE(WinSendMsg(lb, LM_DELETEALL, nullptr, nullptr), nullptr);
  EXPECT_EQ(all(lb), "");
  EXPECT_EQ(top(lb), LIT_NONE);

  PmFaultSet("LM_INSERTITEM", 1, PMERR_INSUFFICIENT_MEMORY);
  EXPECT_EQ(insert(lb, LIT_END, "x"), LIT_MEMERROR);
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INSUFFICIENT_MEMORY);
  EXPECT_EQ(all(lb), "");
}

TEST_F(ListBoxTest, SelectionByMessageAndByClick) {
  HWND lb = make(0);
  for (const char* t : {"a", "b", "c"}) insert(lb, LIT_END, t);
  EXPECT_EQ(query(lb, LM_QUERYSELECTION), LIT_NONE);
  WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
  WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE));
  EXPECT_EQ(query(lb, LM_QUERYSELECTION), 1);  // one selected item at a time
  WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMSHORT(FALSE));
  EXPECT_EQ(query(lb, LM_QUERYSELECTION), LIT_NONE);

  // Item 0 is at the top; a click on the third line selects item 2.
  click(lb, {20, kOwnerCy - 2 * pm::controls::ListBox::kItemCy - 5});
  EXPECT_EQ(query(lb, LM_QUERYSELECTION), 2);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back().code, LN_SELECT);
  EXPECT_EQ(notes.back().id, FID_CLIENT);
  // Below the last item nothing changes.
  click(lb, {20, 30});
  EXPECT_EQ(query(lb, LM_QUERYSELECTION), 2);
}

TEST_F(ListBoxTest, ScrollsVerticallyByMessageKeysAndWheel) {
  HWND lb = make(0);
  for (int i = 0; i < 100; ++i) insert(lb, LIT_END, ("line " + std::to_string(i)).c_str());
  const LONG visible = kOwnerCy / pm::controls::ListBox::kItemCy;  // no horizontal bar
  EXPECT_EQ(top(lb), 0);
  WinSendMsg(lb, LM_SETTOPINDEX, MPFROMSHORT(50), nullptr);
  EXPECT_EQ(top(lb), 50);
  WinSendMsg(lb, LM_SETTOPINDEX, MPFROMSHORT(99), nullptr);
  EXPECT_EQ(top(lb), 100 - visible);  // the last page stays full
  WinSendMsg(lb, LM_SETTOPINDEX, MPFROMSHORT(0), nullptr);

  WinSetFocus(HWND_DESKTOP, lb);
  key(VK_HOME);
  for (LONG i = 0; i < visible; ++i) key(VK_DOWN);
  EXPECT_EQ(query(lb, LM_QUERYSELECTION), visible);
  EXPECT_EQ(top(lb), 1);  // the selection is kept in view
  key(VK_END);
  EXPECT_EQ(query(lb, LM_QUERYSELECTION), 99);
  EXPECT_EQ(top(lb), 100 - visible);

  const POINTL mid = toScreen(lb, {kOwnerCx / 2, kOwnerCy / 2});
  PmInputWheel(mid.x, mid.y, 2);  // away from the user: towards the top
  pump();
  EXPECT_EQ(top(lb), 100 - visible - 2 * pm::controls::ListBox::kWheelLines);
}

TEST_F(ListBoxTest, ScrollsHorizontallyOnlyWithTheStyle) {
  const std::string wide(200, 'w');
  for (ULONG style : {0UL, LS_HORZSCROLL}) {
    SCOPED_TRACE(style);
    HWND lb = make(style);
    insert(lb, LIT_END, wide.c_str());
    WinSetFocus(HWND_DESKTOP, lb);
    key(VK_RIGHT);
    key(VK_RIGHT);
    const LONG x = pm::controls::listBoxOf(lb)->view().xOffset;
    if (style) {
      EXPECT_EQ(x, 2 * pm::controls::ListBox::kHorzStep);
      key(VK_LEFT);
      EXPECT_EQ(pm::controls::listBoxOf(lb)->view().xOffset, pm::controls::ListBox::kHorzStep);
    } else {
      EXPECT_EQ(x, 0);
    }
    WinDestroyWindow(lb);
  }
}

TEST_F(ListBoxTest, DraggingTheThumbScrolls) {
  HWND lb = make(0);
  for (int i = 0; i < 100; ++i) insert(lb, LIT_END, "x");
  const RECTL thumb = pm::controls::listBoxOf(lb)->view().vert.thumb();
  const POINTL grab = toScreen(lb, {(thumb.xLeft + thumb.xRight) / 2, thumb.yTop - 2});
  PmInputMove(grab.x, grab.y, 0);
  PmInputButton(1, TRUE, grab.x, grab.y, 0);
  PmInputMove(grab.x, grab.y - 1000, 0);  // the capture follows it off the window
  PmInputButton(1, FALSE, grab.x, grab.y - 1000, 0);
  pump();
  EXPECT_EQ(top(lb), 100 - kOwnerCy / pm::controls::ListBox::kItemCy);
  EXPECT_EQ(query(lb, LM_QUERYSELECTION), LIT_NONE);
}

// Past the 32,767 items a 16-bit index can name: inserts at the end go on, counts
// and indexes are answered whole, the view scrolls to the last item, and an index
// the 16-bit messages cannot give answers their error.
TEST_F(ListBoxTest, HoldsMoreItemsThanA16BitIndexNames) {
  HWND lb = make(0);
  constexpr LONG kCount = 40000;
  for (LONG i = 0; i < kCount; ++i)
    ASSERT_EQ(insert(lb, LIT_END, ("line " + std::to_string(i)).c_str()), i);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMCOUNT, nullptr, nullptr)), kCount);

  WinSetFocus(HWND_DESKTOP, lb);
  key(VK_END);
  const LONG visible = kOwnerCy / pm::controls::ListBox::kItemCy;
  EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYTOPINDEX, nullptr, nullptr)), kCount - visible);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr)),
            kCount - 1);
  const auto& items = pm::controls::listBoxOf(lb)->items();
  EXPECT_EQ(items.text(kCount - 1), "line 39999");
  EXPECT_EQ(items.text(32768), "line 32768");

  // Item 32,768 as a program would pack it: -32768 in the low word.
  const SHORT wrapped = static_cast<SHORT>(32768);
  EXPECT_EQ(text(lb, 32767), "line 32767");
  EXPECT_EQ(static_cast<LONG>(
                LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(wrapped), nullptr))),
            LIT_ERROR);
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INVALID_PARAMETERS);
  EXPECT_EQ(insert(lb, wrapped, "x"), LIT_ERROR);
  EXPECT_EQ(WinSendMsg(lb, LM_SETTOPINDEX, MPFROMSHORT(wrapped), nullptr), nullptr);
}

// Texts are packed: replacing and deleting many of them gives their room back, and
// what stays reads the same.
TEST(ListItems, KeepTheirTextsWhileTheirRoomIsPackedAnew) {
  pm::controls::ListItems items;
  const std::string longText(50000, 'L');  // a block of its own
  for (int i = 0; i < 2000; ++i) items.insert(items.size(), "item " + std::to_string(i));
  items.insert(1000, longText);
  items.insert(0, "");
  items.select(5, true);
  const size_t filled = items.bytesHeld();
  for (int round = 0; round < 50; ++round)
    for (size_t i = 0; i < items.size(); i += 2)
      if (items.text(i) != longText) items.setText(i, "changed " + std::to_string(round));
  while (items.size() > 1100) items.erase(items.size() - 1);
  EXPECT_LE(items.bytesHeld(), filled * 2) << "the dead texts' room came back";
  EXPECT_EQ(items.text(0), "changed 49");
  EXPECT_EQ(items.text(1), "item 0");
  EXPECT_EQ(items.text(2), "changed 49");
  EXPECT_EQ(items.text(1001), longText);
  EXPECT_EQ(items.text(1099), "item 1097");
  EXPECT_TRUE(items.selected(5));
  EXPECT_EQ(items.selectedCount(), 1u);
  items.erase(5);
  EXPECT_EQ(items.selectedCount(), 0u);
}

// Texts at the edges of the 64 KiB blocks they share: four of a quarter block fill
// one to its last byte, one byte more gets a block of its own, and what follows each
// reads back whole.
TEST(ListItems, TextsAtTheEdgesOfABlockReadBackWhole) {
  pm::controls::ListItems items;
  const size_t lengths[] = {16384, 16384, 16384, 16384, 1, 16385, 16383, 0, 2, 65535, 7};
  std::vector<std::string> model;
  for (size_t i = 0; i < std::size(lengths); ++i) {
    model.emplace_back(lengths[i], static_cast<char>('a' + i));
    items.insert(items.size(), model.back());
  }
  ASSERT_EQ(items.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(items.text(i), model[i]) << i;
}

// A list larger than the memory it first maps for its slabs (whose pages are made
// ahead while it fills) reads back whole, also once it is packed anew.
TEST(ListItems, ALargeListReadsBackAcrossItsSlabs) {
  pm::controls::ListItems items;
  auto textOf = [](size_t i) { return std::to_string(i) + std::string(4000, 'a' + i % 26); };
  constexpr size_t kCount = 10000;  // some 40 MB
  for (size_t i = 0; i < kCount; ++i) items.insert(items.size(), textOf(i));
  size_t wrong = 0;
  for (size_t i = 0; i < kCount; ++i) wrong += items.text(i) != textOf(i);
  EXPECT_EQ(wrong, 0u);
  // Most texts replaced: the list is packed into fresh memory.
  for (size_t i = 0; i < kCount; ++i)
    if (i % 8) items.setText(i, "x");
  for (size_t i = 0; i < kCount; i += 8) wrong += items.text(i) != textOf(i);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(items.text(kCount - 1), "x");
}

// Inserts and deletions anywhere in a long list, across the chunks its entries are
// kept in and with texts enough to fill many blocks, keep every item in its place.
TEST(ListItems, KeepTheirOrderAcrossChunksWhereverTheyChange) {
  pm::controls::ListItems items;
  std::vector<std::string> model;
  auto textOf = [](size_t i) { return std::to_string(i) + std::string(i % 500, 'a' + i % 26); };
  for (size_t i = 0; i < 20000; ++i) {
    model.push_back(textOf(i));
    items.insert(items.size(), model.back());
  }
  // Chunk boundaries are at multiples of 8,192 entries.
  const size_t places[] = {0, 1, 8191, 8192, 8193, 16383, 16384, 10000, 19999};
  size_t next = 20000;
  for (size_t at : places) {
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), textOf(next));
    items.insert(at, textOf(next++));
  }
  items.insert(items.size(), "last");
  model.push_back("last");
  for (size_t at : places) {
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    items.erase(at);
  }
  ASSERT_EQ(items.size(), model.size());
  size_t wrong = 0;
  for (size_t i = 0; i < model.size(); ++i) wrong += items.text(i) != model[i];
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace ctltest
