// Message sequences that several tests expect, by name, so that a test states which
// conversation it expects instead of spelling its rows again:
//
//   EXPECT_TRUE(rec.matches(pmtest::seq::dragOverThenDrop({source, target})));
//   EXPECT_TRUE(rec.matches(pmtest::seq::dragOverThenDrop({source, target}, info) +
//                           pmtest::seq::renderCompleted(source, target, x0, 1000)));
//
// The windows are the recorder's numbers (Recorder::watch); parameters given are
// compared, others are not.
#pragma once

#include <initializer_list>
#include <optional>
#include <vector>

#include "pm/pm.h"
#include "tests/support/recorder.h"

namespace pmtest {

inline std::vector<Expected> operator+(std::vector<Expected> a, const std::vector<Expected>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

namespace seq {

namespace detail {

// The rows of a drag whose pointer crosses `path`: a drag-over for each window and a
// drag-leave for each one it left; `last` (DM_DROP or DM_DRAGLEAVE) ends it on the
// last window. With `info`, mp1 of each row is that DRAGINFO.
inline std::vector<Expected> dragAcross(std::initializer_list<int> path, ULONG last,
                                        std::optional<ULONG> info) {
  const unsigned flags = kSent | (info ? unsigned{kMp1} : 0u);
  const ULONG mp1 = info.value_or(0);
  std::vector<Expected> rows;
  size_t n = 0;
  for (int w : path) {
    rows.push_back({w, DM_DRAGOVER, flags, mp1});
    rows.push_back({w, ++n == path.size() ? last : ULONG{DM_DRAGLEAVE}, flags, mp1});
  }
  return rows;
}

}  // namespace detail

// The drag loop dropping on the last window of `path`, having left the others.
inline std::vector<Expected> dragOverThenDrop(std::initializer_list<int> path,
                                              std::optional<ULONG> info = std::nullopt) {
  return detail::dragAcross(path, DM_DROP, info);
}

// The drag loop ending without a drop over the last window of `path` (refused,
// cancelled, or released over no window after it).
inline std::vector<Expected> dragOverThenLeave(std::initializer_list<int> path,
                                               std::optional<ULONG> info = std::nullopt) {
  return detail::dragAcross(path, DM_DRAGLEAVE, info);
}

// One rendered item told back: the target's DM_RENDERCOMPLETE (posted, DMFL_RENDEROK)
// for transfer `xfer`, inside which the source hears DM_ENDCONVERSATION for `item`
// with DMFL_TARGETSUCCESSFUL.
inline std::vector<Expected> renderCompleted(int source, int target, ULONG xfer, ULONG item) {
  return {
      {target, DM_RENDERCOMPLETE, kPosted | kMp1 | kMp2, xfer, DMFL_RENDEROK},
      {source, DM_ENDCONVERSATION, kSent | kMp1 | kMp2, item, DMFL_TARGETSUCCESSFUL, 2},
  };
}

}  // namespace seq
}  // namespace pmtest
