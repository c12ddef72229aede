// The direct save of a drag's item (desktop_save.h).
#include "pm/drag/desktop_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "pm/drag/copy_bytes.h"
#include "pm/drag/file_uri.h"
#include "pm/drag/save_location.h"
#include "pm/drag/strings.h"
#include "pm/pmwin.h"

namespace pm::drag::desktop {
namespace {

// The text of a string handle; empty when it is not one.
std::string text(HSTR h) { return std::string(strings::text(h).value_or("")); }

// Compares device and inode, so a file put under the same name since does not match. A symbolic
// link is examined itself, not its target, and a failure of either stat counts as a mismatch.
bool sameInode(int dir, const std::string& leaf, int fd) {
  struct stat named {
  }, ours{};
  return fstatat(dir, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &ours) == 0 &&
         named.st_dev == ours.st_dev && named.st_ino == ours.st_ino;
}

void tell(HWND source, const std::string& message) {
  // One more than the title's length leaves room for the terminating null; the resize then drops
  // it. For "Files" the buffer is 6 characters and the caption ends at 5.
  std::string caption(static_cast<size_t>(WinQueryWindowTextLength(source)) + 1, '\0');
  caption.resize(static_cast<size_t>(
      WinQueryWindowText(source, static_cast<LONG>(caption.size()), caption.data())));
  WinMessageBox(HWND_DESKTOP, source, message.c_str(), caption.c_str(), 0, MB_OK | MB_MOVEABLE);
}

}  // namespace

std::string leafOf(PDRAGITEM item) {
  if (!item) return {};
  std::string name = text(item->hstrTargetName);
  if (name.empty()) name = text(item->hstrSourceName);
  return save::leafFor(name);
}

// Settles the place first, then creates the file, then fills it by copy or by rendering. diskFull
// is written only when filling or keeping the file fails; other results leave it untouched, so the
// caller sets its initial value.
Result saveAt(const SaveRequest& rq, Rendering& conversation, bool* diskFull) {
  if (rq.leaf.empty()) return Result::Refused;
  switch (save::placeOf(rq.location, uri::hostName(), rq.peerHost)) {
    case save::Place::NotAFile:
      return Result::Refused;
    case save::Place::Elsewhere:
      return Result::Elsewhere;
    case save::Place::Here:
      break;
  }
  std::vector<std::string> folders = save::foldersOf(rq.location, rq.leaf, uri::hostName());
  if (folders.empty()) return Result::Refused;
  save::NewFile out(folders, rq.leaf);
  if (out.status() == save::NewFile::Status::Exists) return Result::Exists;
  if (out.status() != save::NewFile::Status::Created) return Result::Elsewhere;

  bool written = false;
  if (!rq.rendered.empty()) {
    int in = open(rq.rendered.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    written = in >= 0 && copyBytes(in, out.fd());
    if (in >= 0) close(in);
  } else {
    // With folder descriptor 7 and leaf a.txt this is /proc/self/fd/7/a.txt. "self" is whichever
    // process opens the path, so it works only for a source running in this one, and only while
    // out holds the folder open.
    std::string name = "/proc/self/fd/" + std::to_string(out.dirFd()) + "/" + rq.leaf;
    Rendering::Outcome o = conversation.render(name);
    if (o == Rendering::Outcome::NotAsked) return Result::Refused;
    // The name must still be the file we made: the source wrote through it.
    written = o == Rendering::Outcome::Rendered && sameInode(out.dirFd(), rq.leaf, out.fd());
  }
  bool saved = written && out.keep();
  if (!saved) {
    // Told before the partial file goes and frees what it held.
    struct statvfs vfs {};
    // errno is looked at first, before fstatvfs can change it. The count of free blocks is the
    // fallback, for when errno does not name a full disk or quota.
    if (diskFull)
      *diskFull = errno == ENOSPC || errno == EDQUOT ||
                  (fstatvfs(out.dirFd(), &vfs) == 0 && vfs.f_bavail == 0);
    out.remove();
  }
  return saved ? Result::Saved : Result::Failed;
}

void tellExists(HWND source, const std::string& leaf) {
  tell(source,
       "A file named " + leaf + " is there already. It was left as it is; nothing was saved.");
}

// For a.txt with full set, the text reads "The file a.txt could not be written: Out of disk space!
// Nothing was saved."
void tellFailed(HWND source, const std::string& leaf, bool full) {
  tell(source, "The file " + leaf + " could not be written" +
                   (full ? ": Out of disk space!" : ".") + " Nothing was saved.");
}

}  // namespace pm::drag::desktop
