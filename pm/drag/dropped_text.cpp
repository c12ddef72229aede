// Dropped text (dropped_text.h).
#include "pm/drag/dropped_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pm::drag::dropped {
namespace {

constexpr std::size_t kStartBytes = 512;  // kept for the label

}  // namespace

std::string textLabel(std::string_view start, std::size_t max) {
  std::string out;
  bool blank = false;
  for (char c : start) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c == '/' ? '_' : c;
    if (out.size() > max) break;
  }
  if (out.size() <= max) return out;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  std::size_t space = out.rfind(' ', cut);
  if (space != std::string::npos && space >= max / 2) cut = space;
  out.resize(cut);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TextIntake::TextIntake(int out, std::uint64_t room)
    : out_(out), limit_(std::min(room, kMaxBytes)), limitIsRoom_(room < kMaxBytes) {}

TextIntake::~TextIntake() {
  if (out_ >= 0) close(out_);
}

void TextIntake::fail(Failure f) {
  if (failure_ == Failure::None) failure_ = f;
  if (out_ >= 0) close(out_);
  out_ = -1;
}

bool TextIntake::feed(std::string_view part) {
  if (failure_ != Failure::None) return false;
  if (out_ < 0) {
    fail(Failure::Unwritable);
    return false;
  }
  // Lines end in CR LF in the MIME text types (GTK sends them so): a text file
  // here ends them in LF. A CR at the end of a part waits for the next one.
  std::string lines;
  lines.reserve(part.size() + 1);
  for (char c : part) {
    if (crPending_ && c != '\n') lines += '\r';
    crPending_ = c == '\r';
    if (!crPending_) lines += c;
  }
  return write(lines);
}

bool TextIntake::write(std::string_view bytes) {
  if (bytes.size() > limit_ - written_) {
    fail(limitIsRoom_ ? Failure::OutOfSpace : Failure::TooLarge);
    return false;
  }
  if (start_.size() < kStartBytes) start_.append(bytes.substr(0, kStartBytes - start_.size()));
  while (!bytes.empty()) {
    ssize_t w = ::write(out_, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      fail(w < 0 ? writeFailure(errno) : Failure::OutOfSpace);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(w));
    written_ += static_cast<std::uint64_t>(w);
  }
  return true;
}

pm::backend::TextData TextIntake::readFrom(int fd) {
  using pm::backend::TextData;
  char buf[1 << 16];
  // A bounded amount at a time, so that a fast writer does not keep the loop here.
  for (int i = 0; i < 16; ++i) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TextData::More;
    if (n < 0) {
      fail(Failure::Broken);
      return TextData::Failed;
    }
    if (n == 0) return TextData::End;
    if (!feed({buf, static_cast<std::size_t>(n)})) return TextData::Failed;
  }
  return TextData::More;
}

bool TextIntake::finish() {
  if (crPending_ && !write("\r")) return false;
  crPending_ = false;
  if (failure_ != Failure::None) return false;
  int out = out_;
  out_ = -1;
  if (out < 0 || close(out) != 0) {
    failure_ = out < 0 ? Failure::Unwritable : writeFailure(errno);
    return false;
  }
  return true;
}

}  // namespace pm::drag::dropped
