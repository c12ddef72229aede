// What the container repaints when records change: only their cells. The window's
// image is filled with a marker colour after the first paint; whatever a later pass
// paints shows as pixels that lost the marker.
#include <memory>
#include <string>

#include "cnr_fixture.h"
#include "tests/support/drawing.h"

namespace ctltest {
namespace {

using pmtest::Drawing;

class ContainerRepaintTest : public ContainerTest {
 protected:
  void SetUp() override {
    pm::backend::setNext(std::make_unique<Drawing>());
    ContainerTest::SetUp();
    for (const char* l : {"a", "b", "c", "d", "e", "f", "g"}) add(l);
    WinInvalidateRect(cnr, nullptr, FALSE);
    pump();
  }

  void mark() { Drawing::fill(owner, 1, 0, 1); }

  // Pixels a pass painted outside the records' cells, and whether it painted inside
  // each of them; the container covers its owner, so their coordinates agree.
  struct Painted {
    std::string inside;  // labels of the records whose cells were painted
    long outside = 0;    // painted pixels in no listed cell
  };
  Painted painted(std::initializer_list<int> cells) {
    Painted out;
    std::vector<RECTL> rects;
    for (int i : cells) {
      RECTL icon = rectOf(recs[i], CMA_ICON), text = rectOf(recs[i], CMA_TEXT);
      rects.push_back({std::min(icon.xLeft, text.xLeft) - 3,
                       std::min(icon.yBottom, text.yBottom) - 3,
                       std::max(icon.xRight, text.xRight) + 3, std::max(icon.yTop, text.yTop) + 3});
    }
    std::vector<bool> hit(rects.size(), false);
    for (int y = 0; y < kOwnerCy; ++y)
      for (int x = 0; x < kOwnerCx; ++x) {
        if (Drawing::pixel(owner, x, kOwnerCy - 1 - y) == 0xFF00FF) continue;
        bool in = false;
        for (size_t i = 0; i < rects.size(); ++i)
          if (x >= rects[i].xLeft && x < rects[i].xRight && y >= rects[i].yBottom &&
              y < rects[i].yTop)
            in = hit[i] = true;
        if (!in) ++out.outside;
      }
    size_t i = 0;
    for (int c : cells) {
      if (hit[i++]) out.inside += recs[c]->label;
    }
    return out;
  }
};

TEST_F(ContainerRepaintTest, AChangedRecordRepaintsOnlyItsCell) {
  mark();
  setEmphasis(recs[3], CRA_SELECTED, true);
  pump();
  Painted p = painted({3});
  EXPECT_EQ(p.inside, "d");
  EXPECT_EQ(p.outside, 0);

  mark();
  setEmphasis(recs[5], CRA_INUSE, true);
  setEmphasis(recs[1], CRA_SOURCE, true);
  pump();
  p = painted({1, 5});
  EXPECT_EQ(p.inside, "bf");
  EXPECT_EQ(p.outside, 0);

  // Nothing changed, nothing painted.
  mark();
  setEmphasis(recs[5], CRA_INUSE, true);
  pump();
  EXPECT_EQ(painted({}).outside, 0);
}

// A record inserted without drawing has no place until something needs one; a
// change of its emphasis is such a thing, and repaints its own cell.
TEST_F(ContainerRepaintTest, ARecordChangedRightAfterItsInsertionRepaintsItsCell) {
  add("h");
  mark();
  setEmphasis(recs[7], CRA_SELECTED, true);
  pump();
  Painted p = painted({7});
  EXPECT_EQ(p.inside, "h");
  EXPECT_EQ(p.outside, 0);
}

TEST_F(ContainerRepaintTest, AnArrowKeyRepaintsTheCellsItLeavesAndEnters) {
  click(cnr, centre(recs[1]));
  pump();
  mark();
  key(VK_RIGHT);  // cursor and selection go from b to c
  Painted p = painted({1, 2});
  EXPECT_EQ(p.inside, "bc");
  EXPECT_EQ(p.outside, 0);
}

}  // namespace
}  // namespace ctltest
