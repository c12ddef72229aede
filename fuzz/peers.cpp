// Fuzz target: the drag manager's whole conversation with other programs (the links,
// requests and waits, the source's and the target's sides), on a headless session,
// against up to four peers on socket pairs that send what the input says in any
// order: well-formed messages of every kind with fields from the input (conversation,
// item and transfer numbers from a small range, so that they meet the ones in play;
// sequence numbers that answer the requests under way), raw bytes, descriptors of
// fresh files, a peer that stops reading or goes away. Our side takes part as a
// program does: a target frame that takes drops and asks for renderings, a source
// frame that renders later and frees its record when every item has ended, and
// drags of that frame's record offered to a peer, moved over it, dropped or
// withdrawn.
//
// Checked besides memory safety: once every peer has gone, nothing is left, no peer
// held, no conversation open, no record, transfer or string handle alive, and no
// file in the runtime directory.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pm/drag/link.h"
#include "pm/drag/peers.h"
#include "pm/drag/remote.h"
#include "pm/drag/wire.h"
#include "pm/pm.h"
#include "pm/pmtest.h"

namespace {

namespace link = pm::drag::link;
namespace remote = pm::drag::remote;
namespace wire = pm::drag::wire;
using remote::Remote;
using wire::Kind;
using wire::Message;

const char kRmf[] = "<DRM_QUILLET,DRF_UNKNOWN>";
constexpr ULONG UM_RENDER_LATER = WM_USER + 1;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_peers: invariant broken: %s\n", what);
    std::abort();
  }
}

HAB hab;
HWND targetFrame, sourceFrame;
std::string filesDir, runtimeDir;
int fileCount = 0;

// The target frame, as a program's: a drop names a file per item and asks for it;
// each completion ends its item (a failed one deletes the file), the last one the
// conversation.
struct Target {
  PDRAGINFO info = nullptr;
  long open = 0;
} target;

// The source frame: renders later from its queue, frees its record when every item
// ended.
struct Source {
  PDRAGINFO info = nullptr;  // the record of the drag under way, or dropped
  uint32_t conversation = 0;
  long open = 0;
  bool dropped = false;
} source;

std::string newFileName() { return filesDir + "/TEMP." + std::to_string(fileCount++); }

MRESULT targetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case DM_DRAGOVER:
      return MRFROM2SHORT(DOR_DROP, DO_COPY);
    case DM_DROP: {
      if (target.info) return 0;  // one conversation at a time, as the program keeps
      auto info = static_cast<PDRAGINFO>(PVOIDFROMMP(mp1));
      if (!DrgAccessDraginfo(info)) return 0;
      target.info = info;
      target.open = static_cast<long>(info->cditem);
      PDRAGTRANSFER xfer = info->cditem ? DrgAllocDragtransfer(info->cditem) : nullptr;
      for (ULONG i = 0; xfer && i < info->cditem; ++i) {
        std::string name = newFileName();
        ::close(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        DRAGTRANSFER& t = xfer[i];
        t.hwndClient = hwnd;
        t.pditem = DrgQueryDragitemPtr(info, i);
        t.hstrSelectedRMF = DrgAddStrHandle(kRmf);
        t.hstrRenderToName = DrgAddStrHandle(name.c_str());
        t.usOperation = info->usOperation;
        if (!DrgSendTransferMsg(t.pditem->hwndItem, DM_RENDER, &t, 0))
          WinPostMsg(hwnd, DM_RENDERCOMPLETE, &t, MPFROMLONG(DMFL_RENDERFAIL));
      }
      if (!xfer && target.info) {
        DrgDeleteDraginfoStrHandles(target.info);
        DrgFreeDraginfo(target.info);
        target.info = nullptr;
      }
      return 0;
    }
    case DM_RENDERCOMPLETE: {
      auto t = static_cast<PDRAGTRANSFER>(PVOIDFROMMP(mp1));
      ULONG flags = LONGFROMMP(mp2) & 0xFFFF;
      if (!(flags & DMFL_RENDEROK)) {
        char name[260];
        DrgQueryStrName(t->hstrRenderToName, sizeof name, name);
        std::remove(name);
      }
      if (!(flags & DMFL_RENDERRETRY))
        DrgSendTransferMsg(
            t->pditem->hwndItem, DM_ENDCONVERSATION, MPFROMLONG(t->pditem->ulItemID),
            MPFROMLONG(flags & DMFL_RENDEROK ? DMFL_TARGETSUCCESSFUL : DMFL_TARGETFAIL));
      DrgDeleteStrHandle(t->hstrSelectedRMF);
      DrgDeleteStrHandle(t->hstrRenderToName);
      DrgFreeDragtransfer(t);
      if (--target.open == 0 && target.info) {
        DrgDeleteDraginfoStrHandles(target.info);
        DrgFreeDraginfo(target.info);
        target.info = nullptr;
      }
      return 0;
    }
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT sourceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case DM_RENDER:
      WinPostMsg(hwnd, UM_RENDER_LATER, mp1, nullptr);
      return reinterpret_cast<MRESULT>(TRUE);
    case UM_RENDER_LATER: {
      auto t = static_cast<PDRAGTRANSFER>(PVOIDFROMMP(mp1));
      char name[260];
      DrgQueryStrName(t->hstrRenderToName, sizeof name, name);
      int fd = name[0] ? ::open(name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
      bool ok = fd >= 0 && ::write(fd, "table\n", 6) == 6;
      if (fd >= 0) ::close(fd);
      DrgPostTransferMsg(t->hwndClient, DM_RENDERCOMPLETE, t, ok ? DMFL_RENDEROK : DMFL_RENDERFAIL,
                         0, FALSE);
      DrgFreeDragtransfer(t);
      return 0;
    }
    case DM_ENDCONVERSATION:
      if (source.dropped && --source.open == 0) {
        DrgFreeDraginfo(source.info);
        source = Source{};
      }
      return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (hwnd == targetFrame) return targetProc(hwnd, msg, mp1, mp2);
  if (hwnd == sourceFrame) return sourceProc(hwnd, msg, mp1, mp2);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The drag of the source frame's record ends without a drop: as DrgDrag's caller
// does, the program deletes its handles and frees it.
void endDragUndropped() {
  if (!source.info || source.dropped) return;
  if (source.conversation) remote::withdraw(source.conversation);
  DrgDeleteDraginfoStrHandles(source.info);
  DrgFreeDraginfo(source.info);
  source = Source{};
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  uint32_t word() { return byte() | byte() << 8; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

struct Far {
  link::Fd fd;
  remote::PeerId id = 0;
  bool reading = true;
};

// A message of the input's choosing, with numbers that meet the ones in play.
Message messageFrom(Input& in) {
  Message m;
  m.kind = static_cast<Kind>(1 + in.byte() % 12);
  uint8_t seq = in.byte();
  Remote* r = remote::state();
  // Sequence numbers near our next one answer the requests under way.
  m.seq = seq < 128 && r ? r->nextSeq - 1 - seq % 4 : seq;
  m.conversation = in.byte() % 4;
  m.item = in.byte() % 3;
  m.transfer = in.byte() % 4;
  static const uint32_t msgs[] = {DM_RENDERPREPARE, DM_RENDER, DM_ENDCONVERSATION, 0x4ff};
  m.msg = msgs[in.byte() % 4];
  m.toSource = in.byte() & 1;
  m.window = 0x10000 + in.byte() % 4;
  m.result = in.byte() % 3 ? 0x10002 : 0;
  // Inside the target frame or not.
  m.x = static_cast<int16_t>(in.byte() % 2 ? 150 : in.word());
  m.y = static_cast<int16_t>(in.byte() % 2 ? 150 : in.word());
  m.operation = in.byte() % 2 ? DO_COPY : DO_DEFAULT;
  m.flags = static_cast<uint16_t>(in.word() & wire::kConversationFlags);
  m.itemId = in.byte() % 2 ? 0xABC0 + m.item : in.word();
  m.text = in.byte() % 4 ? kRmf : std::string(in.byte() % 8, 'x');
  if (m.kind == Kind::Offer)
    for (int i = in.byte() % 4; i > 0; --i) {
      wire::Item it;
      it.hwndItem = 0x10002;
      it.itemId = 0xABC0 + m.items.size();
      it.type = "Unknown";
      it.rmf = in.byte() % 4 ? kRmf : "<DRM_OS2FILE,DRF_TEXT>";
      it.containerName = "dbase_1";
      it.sourceName = "T" + std::to_string(m.items.size());
      it.targetIsSource = true;
      it.fsSupportedOps = DO_COPYABLE;
      m.items.push_back(it);
    }
  return m;
}

void dispatch(std::vector<Far>& fars, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    PmDispatchPending(hab);
    for (Far& f : fars) {
      if (!f.reading || !f.fd) continue;
      char buf[4096];
      while (::recv(f.fd.get(), buf, sizeof buf, MSG_DONTWAIT) > 0) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string base =
      std::filesystem::temp_directory_path() / ("fuzz_peers_" + std::to_string(getpid()));
  runtimeDir = base + "/run";
  filesDir = base + "/files";
  std::filesystem::create_directories(runtimeDir);
  std::filesystem::create_directories(filesDir);
  std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  static std::string made = base;
  std::atexit([] { std::filesystem::remove_all(made); });
  setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
  setenv("PM_DISPLAY", "headless", 1);
  setenv("PM_SCREEN", "1024x768", 1);
  setenv("PM_PEER_TIMEOUT_MS", "30", 1);  // waits for answers stay short
  hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "FuzzPeers", &proc, 0, 0);
  targetFrame = WinCreateWindow(HWND_DESKTOP, "FuzzPeers", "target", WS_VISIBLE, 100, 100, 200, 200,
                                0, HWND_TOP, 0, nullptr, nullptr);
  sourceFrame = WinCreateWindow(HWND_DESKTOP, "FuzzPeers", "source", WS_VISIBLE, 400, 100, 200, 200,
                                0, HWND_TOP, 0, nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  std::vector<Far> fars;
  auto pick = [&]() -> Far* { return fars.empty() ? nullptr : &fars[in.byte() % fars.size()]; };
  for (int steps = 0; !in.empty() && steps < 256; ++steps) {
    switch (in.byte() % 10) {
      case 0: {  // a program connects
        if (fars.size() >= 4) break;
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) break;
        Far f;
        f.fd = link::Fd(sv[1]);
        fcntl(sv[1], F_SETFL, O_NONBLOCK);
        f.id = remote::adopt(link::Link(link::Fd(sv[0])));
        fars.push_back(std::move(f));
        break;
      }
      case 1:    // a message
      case 2: {  // or several
        Far* f = pick();
        if (!f || !f->fd) break;
        for (int n = in.byte() % 2 ? 1 : 1 + in.byte() % 6; n > 0; --n) {
          Message m = messageFrom(in);
          std::vector<uint8_t> frame = wire::encode(m);
          link::Fd file;
          if (m.kind == Kind::Render && in.byte() % 4) {
            std::string name = newFileName();
            file = link::Fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
          }
          link::Link sender(link::Fd(::dup(f->fd.get())));
          sender.send(m, file ? file.get() : -1);
        }
        break;
      }
      case 3: {  // raw bytes
        Far* f = pick();
        uint8_t bytes[32];
        size_t n = in.byte() % sizeof bytes;
        for (size_t i = 0; i < n; ++i) bytes[i] = in.byte();
        if (f && f->fd) [[maybe_unused]]
          auto w = ::send(f->fd.get(), bytes, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        break;
      }
      case 4:  // a program goes away
        if (Far* f = pick()) f->fd = link::Fd();
        break;
      case 5:  // or stops reading
        if (Far* f = pick()) f->reading = false;
        break;
      case 6:
        dispatch(fars, 1 + in.byte() % 4);
        break;
      case 7: {  // our drag offered to a peer, and moved over its window
        Far* f = pick();
        if (!f) break;
        if (!source.info) {
          ULONG count = 1 + in.byte() % 2;
          source.info = DrgAllocDraginfo(count);
          source.info->hwndSource = sourceFrame;
          for (ULONG i = 0; i < count; ++i) {
            DRAGITEM item{};
            item.hwndItem = sourceFrame;
            item.ulItemID = 0x1111 * (i + 1);
            item.hstrType = DrgAddStrHandle("Unknown");
            item.hstrRMF = DrgAddStrHandle(kRmf);
            item.hstrContainerName = DrgAddStrHandle("dbase_1");
            item.hstrSourceName = item.hstrTargetName = DrgAddStrHandle("Customers");
            DrgSetDragitem(source.info, &item, sizeof item, i);
          }
          source.open = static_cast<long>(count);
        }
        if (source.dropped) break;
        if (!source.conversation) source.conversation = remote::offer(f->id, source.info);
        if (source.conversation)
          remote::dragOver(source.conversation, 150, 150, DO_COPY, [](MRESULT) {});
        break;
      }
      case 8: {  // dropped there, its answer written ahead (or not)
        if (!source.info || source.dropped || !source.conversation) break;
        Remote* r = remote::state();
        auto o = r->source.offered.find(source.conversation);
        if (o == r->source.offered.end()) break;
        if (in.byte() % 4) {
          for (Far& f : fars)
            if (f.id == o->second.peer && f.fd) {
              Message answer;
              answer.kind = Kind::Reply;
              answer.seq = r->nextSeq;
              answer.result = in.byte() % 4 ? 0x10002 : 0;
              link::Link sender(link::Fd(::dup(f.fd.get())));
              sender.send(answer, -1);
            }
        }
        HWND taken = remote::drop(source.conversation, 150, 150, DO_COPY);
        if (taken) {
          source.dropped = true;
        } else {
          source.conversation = 0;  // withdrawn, or gone with its peer
          endDragUndropped();
        }
        break;
      }
      case 9:  // the drag ends elsewhere
        endDragUndropped();
        break;
    }
  }

  // Every program goes; what is left must go with them.
  endDragUndropped();
  fars.clear();
  for (int i = 0; i < 200 && (remote::peersHeld() || remote::conversationsOpen() ||
                              PmLiveCount("dragtransfer") || target.info || source.info);
       ++i) {
    std::vector<Far> none;
    dispatch(none, 1);
    usleep(100);
  }
  require(remote::peersHeld() == 0, "every peer that went is freed");
  require(!remote::conversationsOpen(), "no conversation stays open");
  require(!target.info && !source.info, "every record of ours ended");
  require(PmLiveCount("draginfo") == 0, "no record stays alive");
  require(PmLiveCount("dragtransfer") == 0, "no transfer stays alive");
  require(PmLiveCount("strhandle") == 0, "no string handle stays alive");
  require(std::filesystem::is_empty(runtimeDir), "no file stays in the runtime directory");
  for (const auto& e : std::filesystem::directory_iterator(filesDir))
    std::filesystem::remove(e.path());
  return 0;
}
