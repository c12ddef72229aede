// The forms of a drag offered to other programs' windows, and the drop there
// (desktop_offer.h).
#include "pm/drag/desktop_offer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <set>

#include "pm/base/trace.h"
#include "pm/core/events.h"
#include "pm/core/loop.h"
#include "pm/drag/desktop_save.h"
#include "pm/drag/draginfo.h"
#include "pm/drag/offer_folder.h"
#include "pm/pmwin.h"

namespace pm::drag::desktop {
namespace {

using pm::backend::DesktopForm;

void traceDrag(const std::string& text) {
  if (pm::trace::on(pm::trace::kDrag)) pm::trace::line(pm::trace::kDrag, text);
}

// A path as a file: URI, every byte but the unreserved ones and "/" escaped.
std::string fileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  // The host part stays empty, so the path's own leading slash follows at once. A space (0x20)
  // becomes "%20", and a two-byte letter such as C3 A9 becomes "%C3%A9".
  std::string out = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Whether the file's bytes are UTF-8 (read once, in blocks; a sequence may span
// two).
bool isUtf8(int fd) {
  char buf[65536];
  int need = 0;  // continuation bytes still owed
  off_t at = 0;
  for (;;) {
    // Reading by explicit offset leaves the descriptor's own position alone, so serve() can hand
    // on the same descriptor after this check with its position still at the start.
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0) return false;
    // A file that stops in the middle of a sequence is refused; an empty one passes.
    if (n == 0) return need == 0;
    at += n;
    for (ssize_t i = 0; i < n; ++i) {
      auto b = static_cast<unsigned char>(buf[i]);
      if (need > 0) {
        if ((b & 0xC0) != 0x80) return false;
        --need;
      } else if (b >= 0x80) {
        // The lead byte sets how many continuation bytes must follow: E2 82 AC sets 2, and the
        // next two bytes bring it back to 0. A continuation byte with no lead, C0 and C1 (overlong
        // forms) and F5 upwards (past the last code point) give -1.
        need = b >= 0xC2 && b < 0xE0   ? 1
               : b >= 0xE0 && b < 0xF0 ? 2
               : b >= 0xF0 && b < 0xF5 ? 3
                                       : -1;
        if (need < 0) return false;
      }
    }
  }
}

const char* formName(DesktopForm f) {
  switch (f) {
    case DesktopForm::DirectSave:
      return "direct save";
    case DesktopForm::FileList:
      return "file list";
    case DesktopForm::Text:
      return "text";
    case DesktopForm::Data:
      return "data";
  }
  return "?";
}

}  // namespace

Offer::Offer(PDRAGINFO info) : info_(info) {
  if (!info || info->cditem == 0 || !pm::backend::isOpen()) return;
  std::vector<std::string> leaves;
  for (ULONG i = 0; i < info->cditem; ++i) {
    std::string leaf = leafOf(DrgQueryDragitemPtr(info, i));
    // One item without a name withdraws the whole offer, and this is settled before any folder
    // exists that would need removing.
    if (leaf.empty()) return;
    leaves.push_back(std::move(leaf));
  }
  folder_ = newDragFolder();
  // Without a folder a single item can still be saved directly, since that form needs no file of
  // ours; several items then offer nothing.
  if (!folder_.empty()) {
    // Items of one name each go into a numbered folder of their own.
    std::set<std::string> taken;
    for (size_t i = 0; i < leaves.size(); ++i) {
      std::string dir = folder_;
      for (int n = 2; taken.count(dir + "/" + leaves[i]); ++n) {
        dir = folder_ + "/" + std::to_string(n);
        mkdir(dir.c_str(), 0700);
      }
      files_.push_back(dir + "/" + leaves[i]);
      taken.insert(files_.back());
      offer_.fileList += fileUri(files_.back()) + "\r\n";
    }
  }
  if (info->cditem == 1) {
    offer_.saveLeaf = leaves[0];
    offer_.preview = leaves[0].substr(0, leaves[0].size() - 4);  // without ".txt"
    offer_.forms.push_back(DesktopForm::DirectSave);
    if (!files_.empty()) {
      offer_.forms.push_back(DesktopForm::FileList);
      offer_.forms.push_back(DesktopForm::Text);
      offer_.forms.push_back(DesktopForm::Data);
    }
  } else if (!files_.empty()) {
    offer_.forms.push_back(DesktopForm::FileList);
  }
  // Built in item order, so that renderings_[i] belongs to files_[i]; renderFiles() pairs them by
  // index alone.
  for (ULONG i = 0; i < info->cditem; ++i)
    renderings_.push_back(std::make_unique<Rendering>(DrgQueryDragitemPtr(info, i)));
}

Offer::~Offer() {
  renderings_.clear();  // a conversation still open ends as failed
  // Once rendering was tried, the files and folders stay, as the other program may still be
  // reading them.
  if (rendered_ == Rendered::NotYet) {
    // Backwards, with folder_ last: the numbered folders lie inside it, and it cannot be empty
    // before they are gone.
    for (size_t i = files_.size(); i-- > 0;) {
      std::string dir = files_[i].substr(0, files_[i].rfind('/'));
      if (dir != folder_) dropEmptyFolder(dir);
    }
    dropEmptyFolder(folder_);
  }
}

Offer::Rendered Offer::renderFiles() {
  // A second request gets the first outcome, a failure included; the sources are not asked again.
  if (rendered_ != Rendered::NotYet) return rendered_;
  // Assumed until an item fails. One failure makes the whole result Failed, but the remaining
  // items are still rendered.
  rendered_ = Rendered::Done;
  for (size_t i = 0; i < files_.size(); ++i) {
    // Made empty, as a target's file is, for the source to render into.
    int fd = open(files_[i].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      rendered_ = Rendered::Failed;
      continue;
    }
    // Only the empty file is wanted here; the rendering is given its name, not this descriptor.
    close(fd);
    Rendering::Outcome o = renderings_[i]->render(files_[i]);
    ran_ = ran_ || o != Rendering::Outcome::NotAsked;
    bool ok = o == Rendering::Outcome::Rendered;
    renderings_[i]->end(ok);
    if (!ok) {
      unlink(files_[i].c_str());
      rendered_ = Rendered::Failed;
    }
  }
  traceDrag(std::string("rendered ") + std::to_string(files_.size()) + " files for another " +
            "program's window" + (rendered_ == Rendered::Done ? "" : ", not all of them"));
  return rendered_;
}

void Offer::serve(DesktopForm form) {
  traceDrag(std::string("another program's window asks for the ") + formName(form));
  pm::backend::DesktopContent content;
  content.ready = renderFiles() == Rendered::Done;
  int fd = -1;
  // Only a single item has bytes to hand over; for several, the offer holds nothing but the list
  // of names.
  if (content.ready && files_.size() == 1) {
    fd = open(files_[0].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    content.fd = fd;
    // Only the text form depends on the encoding, so the file is not scanned for the others.
    content.utf8 = form != DesktopForm::Text || (fd >= 0 && isUtf8(fd));
  }
  // Failed or not, the waiting requests are answered: refused without the bytes.
  pm::backend::current().serveDesktop(content);
  if (fd >= 0) close(fd);
}

bool Offer::directSave(HWND source, bool& saved) {
  pm::backend::Backend& be = pm::backend::current();
  SaveRequest rq;
  rq.leaf = offer_.saveLeaf;
  rq.location = be.desktopSaveLocation();
  rq.peerHost = be.desktopPeerHost();
  if (rendered_ == Rendered::Done) rq.rendered = files_[0];
  if (rq.location.empty()) {
    traceDrag("another program's window named no file");
    be.answerDesktopSave(pm::backend::DesktopSaveAnswer::Failed);
    return true;
  }
  // Compared again after the save, to tell whether a message box already came up meanwhile.
  unsigned long boxes = pm::events::msgboxesShown();
  bool full = false;
  Result r = saveAt(rq, *renderings_[0], &full);
  ran_ = ran_ || r == Result::Saved || r == Result::Failed;
  if (r == Result::Elsewhere) {
    // Not a place of this machine we can write: the target takes the bytes instead.
    traceDrag("saved for another program's window: elsewhere, the bytes offered instead");
    be.answerDesktopSave(pm::backend::DesktopSaveAnswer::Fallback);
    // The rendering is not ended on this path, because renderFiles() still needs it when the
    // target asks for the bytes.
    return false;
  }
  saved = r == Result::Saved;
  renderings_[0]->end(saved);
  be.answerDesktopSave(r == Result::Saved ? pm::backend::DesktopSaveAnswer::Saved
                                          : pm::backend::DesktopSaveAnswer::Failed);
  // Indexed by the value of Result, so the order here must follow that enumeration.
  static const char* const kOutcome[] = {"refused", "elsewhere", "the file exists", "saved",
                                         "failed"};
  traceDrag(std::string("saved for another program's window: ") + kOutcome[static_cast<int>(r)]);
  if (r == Result::Exists) tellExists(source, rq.leaf);
  // The source tells of its own failures; one it did not tell, the user hears here.
  if (r == Result::Failed && pm::events::msgboxesShown() == boxes)
    tellFailed(source, rq.leaf, full);
  return true;
}

HWND Offer::drop(HWND source) {
  pm::backend::Backend& be = pm::backend::current();
  // As any target, the stand-in holds the drag's record while it works on it and at
  // the end deletes the items' string handles (the source does not).
  if (!draginfo::live(info_) || !DrgAccessDraginfo(info_)) {
    be.finishDesktopDrop(false);
    return 0;
  }
  std::deque<pm::backend::Event> heard;
  // In place before the drop goes out, so that no reply is missed. It only queues the two kinds of
  // event; the loop below handles them one at a time, in order of arrival. Other events pass
  // through.
  pm::core::pushInputFilter([&heard](const pm::backend::Event& e) {
    if (e.kind != pm::backend::EventKind::DesktopDropped &&
        e.kind != pm::backend::EventKind::DesktopWants)
      return false;
    heard.push_back(e);
    return true;
  });
  if (offer_.has(DesktopForm::FileList) && be.desktopAskedEarly(DesktopForm::FileList))
    renderFiles();
  be.dropOnDesktop();
  bool over = false, taken = false, asked = false, saved = false;
  while (!over) {
    if (heard.empty()) {
      // A pump that handled nothing ends the wait only when the program is quitting or the display
      // is gone.
      if (!pm::core::pumpOnce(true) && (pm::core::quitPending() || !pm::backend::isOpen())) break;
      continue;
    }
    pm::backend::Event e = heard.front();
    heard.pop_front();
    if (e.kind == pm::backend::EventKind::DesktopWants) {
      serve(static_cast<DesktopForm>(e.button));
      continue;
    }
    // Here button tells the outcome: 1 asks for a direct save, 2 means the drop was taken,
    // anything else that it was not. After a save that falls back to the bytes the loop goes on,
    // serving requests until a later outcome ends it.
    if (e.button == 1) {
      asked = true;
      over = directSave(source, saved);
      continue;
    }
    over = true;
    taken = e.button == 2;
  }
  pm::core::popInputFilter();
  be.finishDesktopDrop(saved);
  if (!ran_ && !asked)
    traceDrag(taken ? "another program's window named no file"
                    : "not taken by another program's window");
  // The renderings were made from the record's items, so they go before its strings and the record
  // itself.
  renderings_.clear();
  // When no source was asked to render, the string handles are left alone and 0 is returned; only
  // the hold taken above is given back.
  if (ran_) DrgDeleteDraginfoStrHandles(info_);
  DrgFreeDraginfo(info_);
  return ran_ ? HWND_DESKTOP : 0;
}

void startSession() { startFolders(); }

}  // namespace pm::drag::desktop
