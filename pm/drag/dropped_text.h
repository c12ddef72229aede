// Text dropped by another program, taken as one item: written into the file our
// target named as it arrives, bounded, and labelled by its first words.
//
// The back end hands the text over in parts (bytes it read from the desktop) or as
// a descriptor to read it from (a pipe the other program writes into); either way
// nothing waits: each part is written when it comes, and a descriptor is read only
// when it is readable. What one drop may bring is bounded by the free space of the
// folder the file is in (less a margin) and by a fixed maximum. Its lines are
// ended as text files here end them (LF).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pm/backend/backend.h"
#include "pm/drag/file_copy.h"

namespace pm::drag::dropped {

// The label of a text that begins with `start`: its first words in at most `max`
// bytes, every control character a blank, '/' an '_', runs of blanks one, no blank
// at either end, cut after a whole UTF-8 character (at a blank when one is near).
std::string textLabel(std::string_view start, std::size_t max);

class TextIntake {
 public:
  static constexpr std::uint64_t kMaxBytes = 1ULL << 30;

  // Writes into `out`, which it takes (and closes); at most `room` bytes, or
  // kMaxBytes when that is less.
  TextIntake(int out, std::uint64_t room);
  ~TextIntake();
  TextIntake(const TextIntake&) = delete;
  TextIntake& operator=(const TextIntake&) = delete;

  // The next part; false once the intake failed. Lines ended by CR LF are written
  // ended by LF.
  bool feed(std::string_view part);
  // Reads from `fd` what is there without waiting (fd is non-blocking) and feeds
  // it: End at its end, Failed on an error or once the intake failed.
  pm::backend::TextData readFrom(int fd);
  // The end of the text: the file is closed; false when the intake failed.
  bool finish();
  void fail(Failure f);
  Failure failure() const { return failure_; }
  const std::string& start() const { return start_; }

 private:
  int out_;
  std::uint64_t limit_;
  bool limitIsRoom_;
  std::uint64_t written_ = 0;
  std::string start_;  // the first bytes, for the label
  Failure failure_ = Failure::None;
  bool crPending_ = false;  // the last part ended in CR

  bool write(std::string_view bytes);
};

}  // namespace pm::drag::dropped
