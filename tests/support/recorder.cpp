// Recorder: subclassing, logging and comparison against expected tables.
#include "tests/support/recorder.h"

#include <map>
#include <sstream>

#include "pm/core/trace.h"

namespace pmtest {
namespace {

// Puts recorderProc in front of a watched window's own procedure, so that each message passes
// through the recorder, then the previous procedure, then the recorder again with the answer. A
// process-wide map leads from window handle to the saved procedure and the owning recorder, and a
// second static holds the one recorder that is active. The filters decide on arrival whether a
// message gets a record; its index then travels through the call to mark it answered. Matching
// walks the records and the expected rows in step.
struct Watched {
  PFNWP previous = nullptr;
  int index = -1;
  Recorder* owner = nullptr;
};

// Outlives every Recorder: a window stays subclassed and must find its procedure.
std::map<HWND, Watched>& watched() {
  static std::map<HWND, Watched> m;
  return m;
}

Recorder*& active() {
  static Recorder* r = nullptr;
  return r;
}

const char* viaName(pm::core::Via v) {
  switch (v) {
    case pm::core::Via::Sent:
      return "sent";
    case pm::core::Via::Posted:
      return "posted";
    case pm::core::Via::Input:
      return "input";
  }
  return "?";
}

// Several arrival bits accept any one of them: kSent | kPosted takes a sent or a posted message
// but not input.
bool viaMatches(unsigned flags, pm::core::Via v) {
  unsigned want = flags & (kSent | kPosted | kInput);
  if (!want) return true;
  switch (v) {
    case pm::core::Via::Sent:
      return want & kSent;
    case pm::core::Via::Posted:
      return want & kPosted;
    case pm::core::Via::Input:
      return want & kInput;
  }
  return false;
}

bool rowMatches(const Expected& e, const Record& r) {
  return e.window == r.window && e.msg == r.msg && viaMatches(e.flags, r.via) &&
         (!(e.flags & kMp1) || e.mp1 == r.mp1) && (!(e.flags & kMp2) || e.mp2 == r.mp2) &&
         (e.depth == 0 || e.depth == r.depth);
}

}  // namespace

MRESULT recorderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto it = watched().find(hwnd);
  if (it == watched().end()) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  // A copy, because the entry may be erased before the previous procedure is called, here for
  // WM_DESTROY or by a nested call, and the iterator would then dangle.
  Watched w = it->second;
  Recorder* r = w.owner && w.owner == active() ? w.owner : nullptr;
  long index = r ? r->arrive(w.index, hwnd, msg, mp1, mp2) : -1;
  // Taken before the window handles the message, so that a clear() made meanwhile shows as a
  // difference in answered.
  unsigned long epoch = r ? r->epoch_ : 0;
  if (msg == WM_DESTROY) {
    // The handle goes with the window; keep the procedure for this last call only.
    watched().erase(hwnd);
  }
  MRESULT result =
      w.previous ? w.previous(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
  // The recorder may have gone while the message was handled.
  if (index >= 0 && r == active()) r->answered(index, epoch, result);
  return result;
}

Recorder::Recorder() { active() = this; }

Recorder::~Recorder() {
  // A recorder built later may have taken over; destroying the older one must not switch that one
  // off.
  if (active() == this) active() = nullptr;
  for (auto& [hwnd, w] : watched())
    if (w.owner == this) w.owner = nullptr;
}

int Recorder::watch(HWND hwnd, std::string name) {
  int index = static_cast<int>(names_.size());
  names_.push_back(std::move(name));
  PFNWP previous = WinSubclassWindow(hwnd, recorderProc);
  // The window was subclassed by an earlier watch. Its saved procedure stays as it is: storing
  // recorderProc there would make it call itself without end.
  if (previous == recorderProc) {
    watched()[hwnd].index = index;
    watched()[hwnd].owner = this;
  } else {
    watched()[hwnd] = Watched{previous, index, this};
  }
  return index;
}

void Recorder::ignore(std::initializer_list<ULONG> msgs) { ignored_.insert(msgs); }

void Recorder::only(std::initializer_list<ULONG> msgs) {
  // A later call replaces the earlier choice, while ignore adds to its set. An empty list lifts
  // the restriction.
  only_.clear();
  only_.insert(msgs);
}

long Recorder::arrive(int window, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Ignored messages are dropped first, so a message in both sets is not recorded.
  if (ignored_.count(msg)) return -1;
  if (!only_.empty() && !only_.count(msg)) return -1;
  if (keep_ && !keep_(msg, mp1, mp2)) return -1;
  pm::core::Delivery d = pm::core::currentDelivery();
  Record rec{window, msg,    reinterpret_cast<ULONG>(mp1), reinterpret_cast<ULONG>(mp2),
             d.via,  d.depth};
  rec.nesting = ++nesting_;
  records_.push_back(rec);
  // Fixed before the callback runs, since a callback that sends messages can append further
  // records.
  size_t index = records_.size() - 1;
  if (onArrival_) onArrival_(index, hwnd, mp1, mp2);
  return static_cast<long>(index);
}

void Recorder::answered(long index, unsigned long epoch, MRESULT result) {
  // Comes before the check below, so that the count stays balanced when clear() has dropped the
  // record.
  --nesting_;
  // If record 5 is cleared while its message is being handled, a new record may take index 5
  // before the answer comes. The epoch tells the two apart.
  if (epoch != epoch_ || static_cast<size_t>(index) >= records_.size()) return;
  records_[index].result = result;
  records_[index].answered = true;
  if (onReturn_) onReturn_(static_cast<size_t>(index));
}

std::string Recorder::describe(const Record& r) const {
  std::ostringstream os;
  os << (r.window >= 0 && r.window < static_cast<int>(names_.size()) ? names_[r.window] : "?")
     << " "
     << pm::core::describeMessage(r.msg, reinterpret_cast<MPARAM>(r.mp1),
                                  reinterpret_cast<MPARAM>(r.mp2))
     << std::hex << " mp1=0x" << r.mp1 << " mp2=0x" << r.mp2 << std::dec << " " << viaName(r.via)
     << " depth " << r.depth;
  return os.str();
}

std::string Recorder::dump() const {
  std::string out;
  for (size_t i = 0; i < records_.size(); ++i)
    out += "  " + std::to_string(i) + ": " + describe(records_[i]) + "\n";
  return out;
}

::testing::AssertionResult Recorder::matches(const std::vector<Expected>& expected) const {
  auto expectedText = [&](const Expected& e) {
    std::ostringstream os;
    os << (e.window >= 0 && e.window < static_cast<int>(names_.size()) ? names_[e.window] : "?")
       << " " << pm::core::messageName(e.msg);
    if (e.flags & kMp1) os << std::hex << " mp1=0x" << e.mp1 << std::dec;
    if (e.flags & kMp2) os << std::hex << " mp2=0x" << e.mp2 << std::dec;
    if (e.flags & kSent) os << " sent";
    if (e.flags & kPosted) os << " posted";
    if (e.flags & kInput) os << " input";
    if (e.depth) os << " depth " << e.depth;
    return os.str();
  };
  // Counts consumed records, while i counts table rows. An optional row that does not match
  // consumes nothing: with rows A (optional), B and the single record B, A is skipped at a = 0 and
  // B then matches.
  size_t a = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    if (a < records_.size() && rowMatches(e, records_[a])) {
      ++a;
      continue;
    }
    if (e.flags & kOptional) continue;
    return ::testing::AssertionFailure()
           << "message " << a << ": expected " << expectedText(e) << ", got "
           << (a < records_.size() ? describe(records_[a]) : std::string("nothing"))
           << "\nwhole trace:\n"
           << dump();
  }
  // The table must account for every record, so leftovers fail as well.
  if (a < records_.size())
    return ::testing::AssertionFailure()
           << "message " << a << ": unexpected " << describe(records_[a]) << "\nwhole trace:\n"
           << dump();
  return ::testing::AssertionSuccess();
}

}  // namespace pmtest
