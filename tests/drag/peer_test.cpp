// Conversations with another program's drag manager, played by the test on the
// other end of a socket pair (a thread that answers as that program would, or as a
// liar would). Our side is a headless session with test windows that handle the
// messages as the program's own source and target frames do.
//
// As target: a drop of the peer's record renders through the descriptor of our file
// and ends as a drop inside one program does; completions for unknown transfers, a
// second completion, a release out of place and a stray report of the pointer are
// dropped, and a peer that goes away while an item renders fails that item; a frame
// whose conversation is still open answers the next drag no drop and does not take its drop. As
// source: a lying target (a forged item id, an item index out of range, an oversized message) is
// cut off and every item still open ends as failed, while a second end of one item is merely
// dropped. The fixture checks that nothing of either is left alive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pm/drag/link.h"
#include "pm/drag/remote.h"
#include "pm/drag/wire.h"
#include "tests/drag/drag_fixture.h"
#include "tests/drag/test_windows.h"

namespace {

namespace link = pm::drag::link;
namespace remote = pm::drag::remote;
namespace wire = pm::drag::wire;
using wire::Kind;
using wire::Message;

const char kRmf[] = "<DRM_QUILLET,DRF_UNKNOWN>";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The other program: a thread that reads what our side sends and lets `answer`
// respond on the link. It ends when the link closes or the test is over.
class Peer {
 public:
  using Answer = std::function<void(link::Link&, const Message&, link::Fd)>;

  Peer(link::Link l, Answer answer) : link_(std::move(l)), answer_(std::move(answer)) {
    thread_ = std::thread([this] { run(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
  }
  // The messages it got, in order.
  std::vector<Message> got() {
    std::lock_guard lock(mutex_);
    return got_;
  }
  bool closed() const { return closed_; }
  void send(const Message& m, int fd = -1) {
    std::lock_guard lock(mutex_);
    link_.send(m, fd);
  }
  // Raw bytes, as a broken peer would write them.
  void sendRaw(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    [[maybe_unused]] auto n = ::write(link_.fd(), bytes.data(), bytes.size());
  }

 private:
  void run() {
    while (!stop_ && link_.open()) {
      pollfd p{link_.fd(), POLLIN, 0};
      bool readable = poll(&p, 1, 20) > 0;
      std::lock_guard lock(mutex_);
      link_.flush();
      if (!readable) continue;
      bool open = link_.readAvailable();
      while (auto m = link_.next()) {
        got_.push_back(*m);
        link::Fd fd;
        if (m->kind == Kind::Render) fd = link_.takeDescriptor();
        answer_(link_, *m, std::move(fd));
      }
      if (!open) break;
    }
    closed_ = true;
  }

  link::Link link_;
  Answer answer_;
  std::mutex mutex_;
  std::vector<Message> got_;
  std::atomic<bool> stop_{false}, closed_{false};
  std::thread thread_;
};

Message reply(const Message& request, uint64_t result) {
  Message r;
  r.kind = Kind::Reply;
  r.seq = request.seq;
  r.result = result;
  return r;
}

class PeerTest : public DragTest {
 protected:
  void SetUp() override {
    DragTest::SetUp();
    windows_ = std::make_unique<dragtest::TestWindows>(hab);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ours_ = link::Fd(sv[0]);
    theirs_ = link::Fd(sv[1]);
    dir_ = testing::TempDir() + "/peer_test_" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    peer_.reset();
    windows_.reset();
    std::filesystem::remove_all(dir_);
    DragTest::TearDown();
  }

  // Joins the peer to our side and starts its thread.
  remote::PeerId start(Peer::Answer answer) {
    remote::PeerId id = remote::adopt(link::Link(std::move(ours_)));
    peer_ = std::make_unique<Peer>(link::Link(std::move(theirs_)), std::move(answer));
    return id;
  }

  // Dispatches on our side until `done` or a few seconds pass.
  template <class Done>
  bool pumpUntil(Done done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      if (!PmDispatchPending(hab)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::unique_ptr<dragtest::TestWindows> windows_;
  std::unique_ptr<Peer> peer_;
  link::Fd ours_, theirs_;
  std::string dir_;
};

// --- our side as the target ----------------------------------------------------

// A target frame of the program, in short: on the drop it names a file per item and
// asks the item's source to render; each completion ends its item, the last one the
// conversation.
struct Target {
  std::string dir;
  PDRAGINFO info = nullptr;
  PDRAGTRANSFER xfer = nullptr;
  long open = 0;
  std::vector<ULONG> completions;  // the flags of each DM_RENDERCOMPLETE
  std::vector<std::string> files;
  std::vector<MRESULT> renderAnswers;

  MRESULT handle(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
      case DM_DRAGOVER: {
        auto di = static_cast<PDRAGINFO>(PVOIDFROMMP(mp1));
        DrgAccessDraginfo(di);
        BOOL ok = DrgVerifyRMF(DrgQueryDragitemPtr(di, 0), "DRM_QUILLET", nullptr);
        DrgFreeDraginfo(di);
        return ok ? MRFROM2SHORT(DOR_DROP, DO_COPY) : MRFROM2SHORT(DOR_NEVERDROP, 0);
      }
      case DM_DROP: {
        info = static_cast<PDRAGINFO>(PVOIDFROMMP(mp1));
        open = info->cditem;
        DrgAccessDraginfo(info);
        xfer = DrgAllocDragtransfer(info->cditem);
        for (ULONG i = 0; i < info->cditem; ++i) {
          std::string name = dir + "/TEMP." + std::to_string(i);
          std::ofstream(name).flush();
          files.push_back(name);
          DRAGTRANSFER& t = xfer[i];
          t.hwndClient = hwnd;
          t.pditem = DrgQueryDragitemPtr(info, i);
          t.hstrSelectedRMF = DrgAddStrHandle(kRmf);
          t.hstrRenderToName = DrgAddStrHandle(name.c_str());
          t.usOperation = info->usOperation;
          renderAnswers.push_back(DrgSendTransferMsg(t.pditem->hwndItem, DM_RENDER, &t, 0));
        }
        return 0;
      }
      case DM_RENDERCOMPLETE: {
        auto t = static_cast<PDRAGTRANSFER>(PVOIDFROMMP(mp1));
        ULONG flags = LONGFROMMP(mp2) & 0xFFFF;
        completions.push_back(flags);
        if (!(flags & DMFL_RENDEROK)) {
          char name[260];
          DrgQueryStrName(t->hstrRenderToName, sizeof name, name);
          std::remove(name);
        }
        DrgSendTransferMsg(
            t->pditem->hwndItem, DM_ENDCONVERSATION, MPFROMLONG(t->pditem->ulItemID),
            MPFROMLONG(flags & DMFL_RENDEROK ? DMFL_TARGETSUCCESSFUL : DMFL_TARGETFAIL));
        DrgDeleteStrHandle(t->hstrSelectedRMF);
        DrgDeleteStrHandle(t->hstrRenderToName);
        DrgFreeDragtransfer(t);
        if (--open == 0) {
          DrgDeleteDraginfoStrHandles(info);
          DrgFreeDraginfo(info);
          info = nullptr;
        }
        return 0;
      }
    }
    return nullptr;
  }
};

Message offerOf(uint32_t conversation, size_t items) {
  Message m;
  m.kind = Kind::Offer;
  m.conversation = conversation;
  m.window = 0x10002;
  m.operation = DO_DEFAULT;
  for (size_t i = 0; i < items; ++i) {
    wire::Item it;
    it.hwndItem = 0x10002;
    it.itemId = 0xABC0 + i;
    it.type = "Unknown";
    it.rmf = kRmf;
    it.containerName = "dbase_1";
    it.sourceName = "T" + std::to_string(i);
    it.targetIsSource = true;
    it.fsSupportedOps = DO_COPYABLE;
    m.items.push_back(it);
  }
  return m;
}

Message dropAt(uint32_t conversation, LONG x, LONG y) {
  Message m;
  m.kind = Kind::Drop;
  m.seq = 900;
  m.conversation = conversation;
  m.x = static_cast<int16_t>(x);
  m.y = static_cast<int16_t>(y);
  m.operation = DO_DEFAULT;
  return m;
}

TEST_F(PeerTest, ADropOfThePeersRecordRendersThroughOurFileAndDropsWhatDoesNotFit) {
  Target target;
  target.dir = dir_;
  HWND frame = windows_->create("target", 100, 100, 200, 200);
  windows_->on(frame,
               [&](HWND h, ULONG m, MPARAM a, MPARAM b) { return target.handle(h, m, a, b); });

  std::atomic<int> ends{0};
  start([&](link::Link& l, const Message& m, link::Fd fd) {
    if (m.kind == Kind::Render) {
      // As the source renders: the bytes go through the descriptor it was given.
      const char text[] = "Miller London\n";
      if (fd) [[maybe_unused]]
        auto n = ::write(fd.get(), text, sizeof text - 1);
      l.send(reply(m, 1), -1);
      Message done;
      done.kind = Kind::RenderComplete;
      done.conversation = m.conversation;
      done.flags = DMFL_RENDEROK;
      for (uint64_t t : {m.transfer + 1000, m.transfer, m.transfer}) {  // unknown, good, again
        done.transfer = t;
        l.send(done, -1);
      }
    } else if (m.kind == Kind::EndConversation) {
      ++ends;
      l.send(reply(m, 0), -1);
    }
  });
  Message early;  // a release before anything was dropped
  early.kind = Kind::Release;
  early.conversation = 7;
  // A report of where the pointer is, with no drag of ours running (and on a back
  // end where the drag finds the peers itself) is dropped; the peer stays.
  peer_->send(wire::make::pointer(true, 150, 150));
  peer_->send(offerOf(7, 1));
  peer_->send(early);
  peer_->send(dropAt(7, 150, 150));

  ASSERT_TRUE(pumpUntil([&] { return target.info == nullptr && !target.completions.empty(); }));
  ASSERT_TRUE(pumpUntil([&] {
    for (const Message& m : peer_->got())
      if (m.kind == Kind::Release) return true;
    return false;
  }));
  EXPECT_EQ(target.completions, std::vector<ULONG>{DMFL_RENDEROK});
  EXPECT_EQ(target.renderAnswers, std::vector<MRESULT>{reinterpret_cast<MRESULT>(1)});
  EXPECT_EQ(readFile(target.files[0]), "Miller London\n");
  EXPECT_EQ(ends.load(), 1);
  // The drop was taken, and the item ended with the id it was offered with.
  bool dropTaken = false;
  for (const Message& m : peer_->got()) {
    if (m.kind == Kind::Reply && m.seq == 900) dropTaken = m.result != 0;
    if (m.kind == Kind::EndConversation) {
      EXPECT_EQ(m.itemId, 0xABC0u);
      EXPECT_EQ(m.flags, DMFL_TARGETSUCCESSFUL);
    }
  }
  EXPECT_TRUE(dropTaken);
  EXPECT_FALSE(remote::conversationsOpen());
}

// A source may complete an item before it answers the DM_RENDER that asked for it
// (the completion is served while we wait for the answer); the answer must not make
// the item look as if it were still rendering, or a second completion of the same
// transfer would reach the target after it had freed the transfer.
TEST_F(PeerTest, ACompletionBeforeTheRendersAnswerIsTheOnlyOne) {
  Target target;
  target.dir = dir_;
  HWND frame = windows_->create("target", 100, 100, 200, 200);
  windows_->on(frame,
               [&](HWND h, ULONG m, MPARAM a, MPARAM b) { return target.handle(h, m, a, b); });
  start([&](link::Link& l, const Message& m, link::Fd fd) {
    if (m.kind == Kind::Render) {
      if (fd) [[maybe_unused]]
        auto n = ::write(fd.get(), "Miller London\n", 14);
      Message done;
      done.kind = Kind::RenderComplete;
      done.conversation = m.conversation;
      done.flags = DMFL_RENDEROK;
      done.transfer = m.transfer;
      l.send(done, -1);
      l.send(reply(m, 1), -1);
      l.send(done, -1);  // again, once the answer is in
    } else if (m.kind == Kind::EndConversation) {
      l.send(reply(m, 0), -1);
    }
  });
  peer_->send(offerOf(7, 1));
  peer_->send(dropAt(7, 150, 150));
  ASSERT_TRUE(pumpUntil([&] { return target.info == nullptr && !target.completions.empty(); }));
  // The second completion came before the answer to DM_ENDCONVERSATION: whatever it
  // posted is in the queue now.
  ASSERT_TRUE(pumpUntil([&] { return !remote::conversationsOpen(); }));
  while (PmDispatchPending(hab)) {
  }
  EXPECT_EQ(target.completions, std::vector<ULONG>{DMFL_RENDEROK});
  EXPECT_EQ(readFile(target.files[0]), "Miller London\n");
}

TEST_F(PeerTest, ASourceThatGoesAwayWhileItRendersFailsTheItem) {
  Target target;
  target.dir = dir_;
  HWND frame = windows_->create("target", 100, 100, 200, 200);
  windows_->on(frame,
               [&](HWND h, ULONG m, MPARAM a, MPARAM b) { return target.handle(h, m, a, b); });
  std::atomic<bool> rendering{false};
  start([&](link::Link& l, const Message& m, link::Fd fd) {
    if (m.kind != Kind::Render) return;
    if (fd) [[maybe_unused]]
      auto n = ::write(fd.get(), "part", 4);  // and then it dies
    l.send(reply(m, 1), -1);
    rendering = true;
  });
  peer_->send(offerOf(3, 2));
  peer_->send(dropAt(3, 150, 150));
  ASSERT_TRUE(pumpUntil([&] { return rendering.load() && target.renderAnswers.size() == 2; }));
  peer_.reset();  // its end of the socket closes

  ASSERT_TRUE(pumpUntil([&] { return target.info == nullptr; }));
  EXPECT_EQ(target.completions, (std::vector<ULONG>{DMFL_RENDERFAIL, DMFL_RENDERFAIL}));
  for (const std::string& f : target.files) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  EXPECT_FALSE(remote::conversationsOpen());
}

TEST_F(PeerTest, AFrameWithAConversationOpenRefusesTheNextDrop) {
  Target target;
  target.dir = dir_;
  HWND frame = windows_->create("target", 100, 100, 200, 200);
  windows_->on(frame,
               [&](HWND h, ULONG m, MPARAM a, MPARAM b) { return target.handle(h, m, a, b); });
  std::atomic<uint64_t> pending{0};
  start([&](link::Link& l, const Message& m, link::Fd) {
    if (m.kind == Kind::Render) {
      pending = m.transfer;  // accepted, completed only when the test says so
      l.send(reply(m, 1), -1);
    } else if (m.kind == Kind::EndConversation) {
      l.send(reply(m, 0), -1);
    }
  });
  auto answerTo = [&](uint32_t seq) -> std::optional<uint64_t> {
    std::optional<uint64_t> result;
    pumpUntil([&] {
      for (const Message& m : peer_->got())
        if (m.kind == Kind::Reply && m.seq == seq) result = m.result;
      return result.has_value();
    });
    return result;
  };
  auto over = [&](uint32_t conversation, uint32_t seq) {
    Message m = dropAt(conversation, 150, 150);
    m.kind = Kind::DragOver;
    m.seq = seq;
    peer_->send(m);
    return answerTo(seq);
  };
  peer_->send(offerOf(1, 1));
  peer_->send(dropAt(1, 150, 150));
  ASSERT_TRUE(answerTo(900));
  ASSERT_NE(pending.load(), 0u);

  // While the first conversation is open, the frame answers no drop, and a drop
  // there is not taken.
  peer_->send(offerOf(2, 1));
  EXPECT_EQ(over(2, 11), std::optional<uint64_t>(DOR_NODROP));
  Message second = dropAt(2, 150, 150);
  second.seq = 12;
  peer_->send(second);
  EXPECT_EQ(answerTo(12), std::optional<uint64_t>(0));

  // Once it has ended, the frame takes drops again.
  Message done;
  done.kind = Kind::RenderComplete;
  done.conversation = 1;
  done.transfer = pending;
  done.flags = DMFL_RENDEROK;
  peer_->send(done);
  ASSERT_TRUE(pumpUntil([&] { return target.info == nullptr; }));
  peer_->send(offerOf(3, 1));
  EXPECT_EQ(over(3, 13),
            std::optional<uint64_t>(reinterpret_cast<uint64_t>(MRFROM2SHORT(DOR_DROP, DO_COPY))));
  Message gone;
  gone.kind = Kind::Withdraw;
  for (uint32_t c : {2u, 3u}) {
    gone.conversation = c;
    peer_->send(gone);
  }
  ASSERT_TRUE(pumpUntil([&] { return PmLiveCount("draginfo") == 0; }));
}

// --- our side as the source ----------------------------------------------------

// A source frame of the program, in short: it accepts DM_RENDER, renders later from
// its queue into the file the transfer names and posts the outcome; each
// DM_ENDCONVERSATION ends an item, the last one the conversation.
struct Source {
  PDRAGINFO info = nullptr;
  long open = 0;
  std::vector<std::pair<ULONG, ULONG>> ends;  // mp1 (the item id) and the flags of each end

  MRESULT handle(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
      case DM_RENDER:
        WinPostMsg(hwnd, dragtest::UM_RENDER_LATER, mp1, nullptr);
        return reinterpret_cast<MRESULT>(TRUE);
      case dragtest::UM_RENDER_LATER: {
        auto t = static_cast<PDRAGTRANSFER>(PVOIDFROMMP(mp1));
        char name[260];
        DrgQueryStrName(t->hstrRenderToName, sizeof name, name);
        FILE* f = std::fopen(name, "w");
        if (f) {
          std::fputs("table\n", f);
          std::fclose(f);
        }
        DrgPostTransferMsg(t->hwndClient, DM_RENDERCOMPLETE, t, f ? DMFL_RENDEROK : DMFL_RENDERFAIL,
                           0, FALSE);
        DrgFreeDragtransfer(t);
        return 0;
      }
      case DM_ENDCONVERSATION:
        ends.emplace_back(LONGFROMMP(mp1), LONGFROMMP(mp2));
        if (--open == 0) {
          DrgFreeDraginfo(info);
          info = nullptr;
        }
        return 0;
    }
    return nullptr;
  }
};

TEST_F(PeerTest, ALyingTargetIsCutOffAndEveryOpenItemEndsAsFailed) {
  enum class Lie { None, ForgedItemId, ItemOutOfRange, SecondEnd, Oversized };
  struct Case {
    const char* name;
    Lie lie;
    std::vector<std::pair<ULONG, ULONG>> ends;  // what the source frame hears
    bool cutOff;
  } cases[] = {
      {"honest",
       Lie::None,
       {{0x1111, DMFL_TARGETSUCCESSFUL}, {0x2222, DMFL_TARGETSUCCESSFUL}},
       false},
      {"a forged item id",
       Lie::ForgedItemId,
       {{0x1111, DMFL_TARGETFAIL}, {0x2222, DMFL_TARGETFAIL}},
       true},
      {"an item out of range",
       Lie::ItemOutOfRange,
       {{0x1111, DMFL_TARGETFAIL}, {0x2222, DMFL_TARGETFAIL}},
       true},
      {"a second end of one item",
       Lie::SecondEnd,
       {{0x1111, DMFL_TARGETSUCCESSFUL}, {0x2222, DMFL_TARGETSUCCESSFUL}},
       false},
      {"an oversized message",
       Lie::Oversized,
       {{0x1111, DMFL_TARGETFAIL}, {0x2222, DMFL_TARGETFAIL}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ours_ = link::Fd(sv[0]);
    theirs_ = link::Fd(sv[1]);

    Source source;
    HWND frame = windows_->create(std::string("source ") + c.name, 400, 100, 200, 200);
    windows_->on(frame,
                 [&](HWND h, ULONG m, MPARAM a, MPARAM b) { return source.handle(h, m, a, b); });
    source.info = DrgAllocDraginfo(2);
    source.open = 2;
    source.info->hwndSource = frame;
    for (ULONG i = 0; i < 2; ++i) {
      DRAGITEM item{};
      item.hwndItem = frame;
      item.ulItemID = i == 0 ? 0x1111 : 0x2222;
      item.hstrType = DrgAddStrHandle("Unknown");
      item.hstrRMF = DrgAddStrHandle(kRmf);
      item.hstrContainerName = DrgAddStrHandle("dbase_1");
      item.hstrSourceName = item.hstrTargetName = DrgAddStrHandle(i == 0 ? "Customers" : "Orders");
      DrgSetDragitem(source.info, &item, sizeof item, i);
    }

    std::vector<std::string> files = {dir_ + "/out0", dir_ + "/out1"};
    std::atomic<int> completed{0};
    Lie lie = c.lie;
    remote::PeerId id = start([&](link::Link& l, const Message& m, link::Fd) {
      if (m.kind == Kind::Drop) {
        // As the target: a file per item and a request to render it, then the drop's
        // answer.
        for (uint16_t i = 0; i < 2; ++i) {
          link::Fd file(::open(files[i].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
          Message r;
          r.kind = Kind::Render;
          r.seq = 100 + i;
          r.conversation = m.conversation;
          r.msg = DM_RENDER;
          r.item = lie == Lie::ItemOutOfRange && i == 1 ? 7 : i;
          r.transfer = 50 + i;
          r.window = 0x20002;
          r.text = kRmf;
          r.operation = DO_COPY;
          l.send(r, file.get());
        }
        l.send(reply(m, 0x20002), -1);
      } else if (m.kind == Kind::RenderComplete) {
        // Each completion ends its item; the liars lie here.
        uint16_t item = static_cast<uint16_t>(m.transfer - 50);
        Message end;
        end.kind = Kind::EndConversation;
        end.seq = 200 + item;
        end.conversation = m.conversation;
        end.item = item;
        end.itemId = item == 0 ? 0x1111 : 0x2222;
        end.flags = DMFL_TARGETSUCCESSFUL;
        if (lie == Lie::ForgedItemId && item == 0) end.itemId = 0xdead;
        if (lie == Lie::Oversized && item == 0) {
          std::vector<uint8_t> header = {0xff, 0xff, 0xff, 0x7f, 8, 0, 1, 0};
          ::write(l.fd(), header.data(), header.size());
          return;
        }
        l.send(end, -1);
        if (lie == Lie::SecondEnd && item == 0) l.send(end, -1);
        ++completed;
      }
    });
    uint32_t conversation = remote::offer(id, source.info);
    ASSERT_NE(conversation, 0u);
    HWND taken = remote::drop(conversation, 500, 150, DO_COPY);
    EXPECT_NE(taken, 0u);
    ASSERT_TRUE(pumpUntil([&] { return source.ends.size() == 2; })) << source.ends.size();
    // An honest target lets go of its copy once both items ended.
    if (!c.cutOff) {
      Message rel;
      rel.kind = Kind::Release;
      rel.conversation = conversation;
      peer_->send(rel);
    }
    ASSERT_TRUE(pumpUntil([&] { return !remote::conversationsOpen(); }));
    EXPECT_EQ(source.ends, c.ends);
    EXPECT_EQ(source.info, nullptr);
    if (!c.cutOff) {
      EXPECT_EQ(readFile(files[0]), "table\n");
      EXPECT_EQ(readFile(files[1]), "table\n");
    }
    EXPECT_EQ(remote::alive(id), !c.cutOff);
    EXPECT_EQ(PmLiveCount("draginfo"), 0u);
    EXPECT_EQ(PmLiveCount("dragtransfer"), 0u);
    EXPECT_EQ(PmLiveCount("strhandle"), 0u);
    peer_.reset();
    pumpUntil([&] { return !remote::alive(id); });
    for (const std::string& f : files) std::filesystem::remove(f);
  }
}

}  // namespace

namespace {

// The bytes of the heap in use, as the allocator counts them.
size_t heapInUse() { return mallinfo2().uordblks; }

// A peer that joins, pings, reads the answer and goes, twenty thousand times: each one
// is freed when its link ends, so the table ends empty and the heap stays where it was.
TEST_F(PeerTest, LinksThatComeAndGoAreFreed) {
  constexpr int kCycles = 20000;
  size_t heapAfterFirst = 0;
  for (int i = 0; i < kCycles; ++i) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    link::Fd theirs(sv[1]);
    remote::PeerId id = remote::adopt(link::Link(link::Fd(sv[0])));
    ASSERT_NE(id, 0u) << "cycle " << i;
    Message ping;
    ping.kind = Kind::Ping;
    ping.seq = 1;
    std::vector<uint8_t> frame = wire::encode(ping);
    ASSERT_EQ(::write(theirs.get(), frame.data(), frame.size()),
              static_cast<ssize_t>(frame.size()));
    link::Link them{std::move(theirs)};
    std::optional<Message> answer;
    ASSERT_TRUE(pumpUntil([&] {
      if (them.waitReadable(0)) them.readAvailable();
      if (!answer) answer = them.next();
      return answer.has_value();
    })) << "cycle "
        << i;
    EXPECT_EQ(answer->kind, Kind::Reply);
    them.close();
    ASSERT_TRUE(pumpUntil([&] { return !remote::alive(id); })) << "cycle " << i;
    if (i == 999) heapAfterFirst = heapInUse();
  }
  EXPECT_EQ(remote::peersHeld(), 0u);
  // Without freeing, the last 19,000 links held about 17 MB.
  EXPECT_LT(heapInUse(), heapAfterFirst + 512 * 1024);
}

}  // namespace
