// A table dragged onto another program's window on Wayland. There is no direct save
// here: the drag offers the table as a file (text/uri-list naming TABLE.txt) and as
// its text (text/plain;charset=utf-8, UTF8_STRING, text/plain, TEXT), and the drag
// manager's direct-save conversation is answered by the back end itself.
//
// The target's acceptance of a type comes as wl_data_source.target: that is the
// drag manager's DesktopStatus. When the compositor drops the drag there, the drop
// is taken (DesktopDropped, 1) and the location the back end names is a file in a
// private folder of the program's own (mode 0700, one a drop, below
// $XDG_CACHE_HOME or ~/.cache); the table is rendered there by the same
// conversation as any drop, once. A target asking for the list gets the file's
// name at once, whenever it asks; one asking for the text waits until the file is
// there. Both are written from the event loop without blocking. The folders go
// when the back end closes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pm/backend/wayland/wl_backend.h"
#include "pm/backend/wayland/wl_trace.h"

namespace pm::backend::wayland {
namespace {

constexpr const char* kUriList = "text/uri-list";
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                      "TEXT"};
constexpr size_t kMaxWaiting = 16;

bool isText(const std::string& mime) {
  for (const char* t : kTextTypes)
    if (mime == t) return true;
  return false;
}

// A path as a file: URI, every byte but the unreserved ones and '/' escaped.
std::string fileUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The program's own cache folder, made (0700) if need be; empty when it cannot be.
std::string cacheFolder() {
  std::string base;
  if (const char* c = std::getenv("XDG_CACHE_HOME"); c && *c == '/')
    base = c;
  else if (const char* h = std::getenv("HOME"); h && *h == '/')
    base = std::string(h) + "/.cache";
  else
    return {};
  mkdir(base.c_str(), 0700);
  const char* app = program_invocation_short_name && *program_invocation_short_name
                        ? program_invocation_short_name
                        : "pm";
  const std::string mine = base + "/" + app;
  if (mkdir(mine.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (lstat(mine.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  return mine;
}

}  // namespace

void WaylandBackend::offerToDesktop(const DesktopOffer& offer) {
  out_.leaf = offer.saveLeaf;
  if (!dragSource_ || !startOwed_ || out_.leaf.empty()) return;
  wl_data_source_offer(dragSource_, kUriList);
  for (const char* t : kTextTypes) wl_data_source_offer(dragSource_, t);
}

void WaylandBackend::onSourceTarget(wl_data_source* source, const char* mime) {
  traceWayland("wl_data_source.target %s (%s)", mime ? mime : "(none)", sourceRole(source));
  if (source == dragSource_) peerTook_ = mime && std::strcmp(mime, kPeerType) == 0;
  if (peerTook_) return;  // the drag manager hears that program itself
  // Over our own windows the answers are our own.
  if (source != dragSource_ || dragOver_ || out_.leaf.empty()) return;
  Event e;
  e.kind = EventKind::DesktopStatus;
  e.button = mime ? 1 : 0;
  push(e);
}

void WaylandBackend::dropOnDesktop() {
  Event e;
  e.kind = EventKind::DesktopDropped;
  e.button = out_.performed ? 1 : 0;
  push(e);
}

// The file the table goes to: named once (a target may ask for the name before the
// drop), rendered only on the drop.
bool WaylandBackend::nameDesktopFile() {
  if (!out_.file.empty()) return true;
  if (out_.leaf.empty() || out_.leaf.find('/') != std::string::npos) return false;
  const std::string mine = cacheFolder();
  if (mine.empty()) return false;
  std::string folder = mine + "/drop-XXXXXX";
  if (!mkdtemp(folder.data())) return false;
  savedFolders_.push_back(folder);
  out_.file = folder + "/" + out_.leaf;
  return true;
}

std::string WaylandBackend::desktopSaveLocation() {
  if (!out_.performed || !nameDesktopFile()) return {};
  return fileUri(out_.file);
}

void WaylandBackend::finishDesktopDrop(bool saved) {
  out_.finished = true;
  out_.saved = saved && !out_.file.empty();
  auto waiting = std::move(out_.waiting);
  out_.waiting.clear();
  for (int fd : waiting) desktopServe(fd);
  if (!out_.performed) desktopDone();  // nothing was dropped: the offer ends here
}

void WaylandBackend::desktopSend(const char* mime, int fd) {
  const std::string type = mime ? mime : "";
  if (out_.leaf.empty() || (type != kUriList && !isText(type)) ||
      out_.waiting.size() >= kMaxWaiting) {
    ::close(fd);
    return;
  }
  if (type == kUriList) {
    // The name is known before the file is there: nothing is rendered for a target
    // that only asks while the pointer passes.
    if (!nameDesktopFile()) {
      ::close(fd);
      return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    outgoing_.push_back({fd, fileUri(out_.file) + "\r\n", 0, -1});
    writeOut();
    return;
  }
  if (!out_.finished) {
    out_.waiting.push_back(fd);  // the text is not rendered yet
    return;
  }
  desktopServe(fd);
}

// The table's text, once it is rendered.
void WaylandBackend::desktopServe(int fd) {
  if (!out_.saved || outgoing_.size() >= 16) {
    ::close(fd);
    return;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  Outgoing o;
  o.fd = fd;
  o.from = ::open(out_.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (o.from < 0) {
    ::close(fd);
    return;
  }
  outgoing_.push_back(std::move(o));
  writeOut();
}

void WaylandBackend::onSourceFinished(wl_data_source* source) {
  traceWayland("wl_data_source.dnd_finished (%s)", sourceRole(source));
  if (source == out_.source) desktopDone();
}

// The drop's reader is done (or the drag ends without one): the kept source goes.
void WaylandBackend::desktopDone() {
  for (int fd : out_.waiting) ::close(fd);
  if (out_.source) wl_data_source_destroy(out_.source);
  if (!lost_) wl_display_flush(display_);
  out_ = Out{};
}

void WaylandBackend::removeSaved() {
  std::error_code ec;
  for (const std::string& folder : savedFolders_) std::filesystem::remove_all(folder, ec);
  savedFolders_.clear();
}

}  // namespace pm::backend::wayland
