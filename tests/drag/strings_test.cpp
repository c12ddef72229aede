// String handles: every add gives a new handle, names are copied cut to the buffer,
// deleted and unknown handles are refused with an error, and nothing stays alive.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pm/pm.h"
#include "tests/drag/drag_fixture.h"

namespace {

using StrHandles = DragTest;

// Equal texts must not share a handle. Zero is the answer of a failed add, so the first handle is
// checked against it; the empty text still counts as a live handle, which is why the count is 3.
TEST_F(StrHandles, EveryAddGivesANewHandleWithItsOwnText) {
  HSTR a = DrgAddStrHandle("Unknown");
  HSTR b = DrgAddStrHandle("Unknown");
  HSTR c = DrgAddStrHandle("");
  ASSERT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(PmLiveCount("strhandle"), 3u);
  EXPECT_EQ(DrgQueryStrNameLen(a), 7u);
  EXPECT_EQ(DrgQueryStrNameLen(c), 0u);

  EXPECT_TRUE(DrgDeleteStrHandle(a));
  EXPECT_EQ(DrgQueryStrNameLen(b), 7u) << "deleting one handle leaves an equal text's handle alone";
  EXPECT_TRUE(DrgDeleteStrHandle(b));
  EXPECT_TRUE(DrgDeleteStrHandle(c));
  EXPECT_EQ(PmLiveCount("strhandle"), 0u);
}

TEST_F(StrHandles, QueryCopiesAtMostSizeMinusOneAndANul) {
  HSTR h = DrgAddStrHandle("dbase_1");
  struct Case {
    ULONG size;
    const char* text;
    ULONG count;
  };
  // The size includes the NUL and the returned count does not: size 7 leaves room for the six
  // characters "dbase_", and size 8 is the first that holds all seven.
  for (Case c : {Case{1, "", 0}, Case{2, "d", 1}, Case{7, "dbase_", 6}, Case{8, "dbase_1", 7},
                 Case{64, "dbase_1", 7}}) {
    char buf[80];
    // The array is longer than the largest size tried (64), so the byte just behind each claimed
    // buffer can be inspected for a stray write.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(DrgQueryStrName(h, c.size, buf), c.count) << "size " << c.size;
    EXPECT_STREQ(buf, c.text) << "size " << c.size;
    EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer of size " << c.size;
  }
  char untouched = '#';
  EXPECT_EQ(DrgQueryStrName(h, 0, &untouched), 0u);
  EXPECT_EQ(untouched, '#');
  DrgDeleteStrHandle(h);
}

TEST_F(StrHandles, DeletedAndUnknownHandlesAreRefused) {
  HSTR gone = DrgAddStrHandle("TEMP.0");
  ASSERT_TRUE(DrgDeleteStrHandle(gone));
  for (HSTR h : {gone, HSTR{0}, HSTR{12345}}) {
    EXPECT_FALSE(DrgDeleteStrHandle(h));
    EXPECT_EQ(lastError(), PMERR_INVALID_PARAMETERS);
    EXPECT_EQ(DrgQueryStrNameLen(h), 0u);
    EXPECT_EQ(lastError(), PMERR_INVALID_PARAMETERS);
    // Filled beforehand, so a refused query that left the buffer alone would show up as "xxxxxxx".
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(DrgQueryStrName(h, sizeof buf, buf), 0u);
    EXPECT_STREQ(buf, "") << "a failed query leaves an empty text, not stale bytes";
  }
  EXPECT_EQ(DrgAddStrHandle(nullptr), 0u);
  EXPECT_EQ(lastError(), PMERR_INVALID_PARAMETERS);
}

// Many handles made and deleted out of order, texts shared with the handles just
// before and texts larger than the table's blocks: each live handle keeps its own
// text to the end, whatever went before it.
TEST_F(StrHandles, TextsSurviveWhatHappensToTheOtherHandles) {
  std::map<HSTR, std::string> live;
  unsigned seed = 7;
  // The fixed seed repeats the same sequence on every run. The upper bits are used because the low
  // bits of such a generator repeat after short periods; results lie in 0 to 32767.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 20000; ++round) {
    // About two rounds in three add and one deletes, so the table keeps growing while handles come
    // and go.
    if (live.empty() || next() % 3 != 0) {
      std::string text;
      switch (next() % 4) {
        case 0:
          text = "Unknown";
          break;
        case 1:
          text = "Table" + std::to_string(round);
          break;
        case 2:
          // 5000 to 7999 characters, which with the NUL must stay within the 9000-byte buffer used
          // at the end.
          text = std::string(5000 + next() % 3000, static_cast<char>('a' + round % 26));
          break;
        default:
          text = "";
          break;
      }
      HSTR h = DrgAddStrHandle(text.c_str());
      ASSERT_NE(h, 0u);
      // A handle given out twice while still live would overwrite its entry here, and the final
      // count would then exceed the map's size.
      live[h] = text;
    } else {
      auto it = live.begin();
      std::advance(it, next() % live.size());
      ASSERT_TRUE(DrgDeleteStrHandle(it->first));
      live.erase(it);
    }
  }
  EXPECT_EQ(PmLiveCount("strhandle"), live.size());
  std::vector<char> buf(9000);
  for (const auto& [h, text] : live) {
    ASSERT_EQ(DrgQueryStrName(h, buf.size(), buf.data()), text.size());
    ASSERT_EQ(std::string(buf.data()), text);
    // Deleting inside the loop means each later text is read after the handles before it have
    // gone.
    ASSERT_TRUE(DrgDeleteStrHandle(h));
  }
}

}  // namespace
