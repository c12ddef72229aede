// The message recorder of the conformance tests.
//
// A Recorder subclasses the windows it watches and logs every message they receive:
// which window, the message, its parameters, how it arrived (sent, posted, input) and
// the nesting depth. A test states the conversation it expects as a table of
// Expected rows and checks it with `matches`, which reports the first difference
// and, only then, the whole trace:
//
//   pmtest::Recorder rec;
//   int frame = rec.watch(hwndFrame, "frame");
//   ... act ...
//   EXPECT_TRUE(rec.matches({
//       {frame, WM_SYSCOMMAND, pmtest::kSent | pmtest::kMp1, SC_CLOSE},
//       {frame, WM_CLOSE, pmtest::kSent, 0, 0, 2},
//   }));
//
// A test that keeps its own trace (the program tests' steps) builds it on the same
// records: `select` chooses the messages, `onArrival` sees each record before the
// window handles the message and `onReturn` once it answered; each record knows its
// nesting among the recorded messages and the answer.
//
// Only one Recorder records at a time. Windows stay subclassed by it after it goes
// (its procedure then only passes messages on), so a window that outlives the test
// keeps working.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "pm/core/message.h"
#include "pm/pm.h"

namespace pmtest {

enum : unsigned {
  kSent = 1,      // arrived by WinSendMsg (or the platform's own sending)
  kPosted = 2,    // came from the queue
  kInput = 4,     // translated from pointer or keyboard input
  kMp1 = 8,       // compare mp1
  kMp2 = 16,      // compare mp2
  kOptional = 32  // may be missing
};

struct Expected {
  int window;
  ULONG msg;
  unsigned flags = 0;  // no kSent/kPosted/kInput: any way of arrival
  ULONG mp1 = 0;
  ULONG mp2 = 0;
  int depth = 0;  // 0: any depth
};

struct Record {
  int window;
  ULONG msg;
  ULONG mp1;
  ULONG mp2;
  pm::core::Via via;
  int depth;           // window procedures active, this one included
  int nesting = 1;     // recorded messages being handled, this one included
  MRESULT result = 0;  // the answer, once the window procedure returned
  bool answered = false;
};

class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Subclasses the window and returns its number in the records.
  int watch(HWND hwnd, std::string name);
  // Messages left out of the records (painting, pointer motion, ...).
  void ignore(std::initializer_list<ULONG> msgs);
  // Records only these messages from now on.
  void only(std::initializer_list<ULONG> msgs);
  // Records only the messages `keep` accepts (as well as what ignore/only allow).
  void select(std::function<bool(ULONG msg, MPARAM mp1, MPARAM mp2)> keep) {
    keep_ = std::move(keep);
  }
  // `index` is the record's place in records().
  using Arrival = std::function<void(size_t index, HWND hwnd, MPARAM mp1, MPARAM mp2)>;
  void onArrival(Arrival f) { onArrival_ = std::move(f); }
  void onReturn(std::function<void(size_t index)> f) { onReturn_ = std::move(f); }
  void clear() {
    records_.clear();
    ++epoch_;
  }

  const std::vector<Record>& records() const { return records_; }
  std::string dump() const;
  std::string describe(const Record& r) const;
  ::testing::AssertionResult matches(const std::vector<Expected>& expected) const;

 private:
  friend MRESULT recorderProc(HWND, ULONG, MPARAM, MPARAM);
  // The record's index, or -1 when the message is not recorded.
  long arrive(int window, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
  void answered(long index, unsigned long epoch, MRESULT result);

  std::vector<std::string> names_;
  std::vector<Record> records_;
  std::set<ULONG> ignored_;
  std::set<ULONG> only_;
  std::function<bool(ULONG, MPARAM, MPARAM)> keep_;
  Arrival onArrival_;
  std::function<void(size_t)> onReturn_;
  int nesting_ = 0;
  unsigned long epoch_ = 0;  // grows with every clear()
};

MRESULT recorderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace pmtest
