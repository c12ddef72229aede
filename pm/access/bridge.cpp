// The ATK bridge's life in a session, and GLib's main context driven from the
// platform's loop.
//
// At the session's start the bridge is started when there is a bus to find the
// accessibility bus on (AT_SPI_BUS_ADDRESS, or a session bus: the bridge asks it for
// the accessibility bus); without one nothing is made at all, and no session bus is
// ever launched for us. While it runs, the descriptors GLib's default context polls
// are watched by the back end beside its own, and a timer descriptor stands for the
// context's next timeout; whenever one of them is ready (or after the platform
// emitted an event) the context is iterated without blocking until it has nothing
// left to do. What an assistive technology's action asked for runs after that,
// outside GLib's dispatch, as input would.
//
// ATK asks the toolkit for its root and for the global event listeners through
// AtkUtil's class; the platform answers with its application object and installs the
// listeners as signal emission hooks on its own types. The bridge installs them once
// an assistive technology turns up: until then the platform reports nothing.
#include "pm/access/objects.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "pm/access/access.h"
#include "pm/access/objects.h"
#include "pm/access/report.h"
#include "pm/backend/backend.h"
#include "pm/base/trace.h"
#include "pm/core/hooks.h"

namespace pm::access {
namespace {

struct Listener {
  guint signal = 0;
  gulong hook = 0;
};

struct BridgeState {
  bool up = false;
  bool pumping = false;
  int timer = -1;
  std::vector<int> watched;
  std::vector<GPollFD> polled;
  std::map<guint, Listener> listeners;
  guint nextListener = 1;
  size_t made = 0;  // the most objects alive at once, for the trace
};

BridgeState& bridge() {
  static BridgeState b;
  return b;
}

void trace(const std::string& text) {
  if (pm::trace::on(pm::trace::kAccess)) pm::trace::line(pm::trace::kAccess, "access: " + text);
}

void updateListening() {
  BridgeState& b = bridge();
  pm::core::setAccessListening(b.up && !b.listeners.empty());
}

// "Toolkit:Type:signal[:detail]" names the signal of a type whose emissions the
// listener hears; ATK's own util has no such table, so the platform keeps it.
guint addListener(GSignalEmissionHook hook, const gchar* eventType) {
  gchar** parts = g_strsplit(eventType, ":", 4);
  guint id = 0;
  const guint n = g_strv_length(parts);
  if (n >= 3) {
    GType type = g_type_from_name(parts[1]);
    if (type) {
      gpointer ref =
          G_TYPE_IS_INTERFACE(type) ? g_type_default_interface_ref(type) : g_type_class_ref(type);
      guint signal = g_signal_lookup(parts[2], type);
      if (signal) {
        GQuark detail = n == 4 ? g_quark_from_string(parts[3]) : 0;
        gulong h = g_signal_add_emission_hook(signal, detail, hook, g_strdup(eventType), g_free);
        id = bridge().nextListener++;
        bridge().listeners[id] = {signal, h};
      }
      if (G_TYPE_IS_INTERFACE(type))
        g_type_default_interface_unref(ref);
      else
        g_type_class_unref(ref);
    }
  }
  g_strfreev(parts);
  updateListening();
  if (id) trace(std::string("listening to ") + eventType);
  return id;
}

void removeListener(guint id) {
  BridgeState& b = bridge();
  auto it = b.listeners.find(id);
  if (it == b.listeners.end()) return;
  g_signal_remove_emission_hook(it->second.signal, it->second.hook);
  b.listeners.erase(it);
  updateListening();
}

AtkObject* getRoot() { return application(); }
const gchar* toolkitName() { return "pm"; }
const gchar* toolkitVersion() { return "1"; }

void installUtil() {
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = getRoot;
  util->get_toolkit_name = toolkitName;
  util->get_toolkit_version = toolkitVersion;
  util->add_global_event_listener = addListener;
  util->remove_global_event_listener = removeListener;
  g_type_class_unref(util);
}

// Whether the bridge may look for the accessibility bus without anything being
// started for it: libdbus would launch a session bus of its own when none is named.
bool busReachable() {
  if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS"); a && *a) return true;
  if (const char* s = std::getenv("DBUS_SESSION_BUS_ADDRESS"); s && *s) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

// Watches what the context polls now and arms the timer for its next timeout.
void rearm() {
  BridgeState& b = bridge();
  GMainContext* ctx = g_main_context_default();
  gint priority = 0;
  g_main_context_prepare(ctx, &priority);
  gint timeout = -1;
  b.polled.resize(std::max<size_t>(b.polled.size(), 8));
  for (;;) {
    const gint n = g_main_context_query(ctx, priority, &timeout, b.polled.data(),
                                        static_cast<gint>(b.polled.size()));
    if (static_cast<size_t>(n) <= b.polled.size()) {
      b.polled.resize(static_cast<size_t>(n));
      break;
    }
    b.polled.resize(static_cast<size_t>(n));
  }
  g_main_context_check(ctx, priority, b.polled.data(), static_cast<gint>(b.polled.size()));
  pm::backend::Backend& be = pm::backend::current();
  std::vector<int> now;
  bool writing = false;
  for (const GPollFD& p : b.polled) {
    if (p.events & (G_IO_IN | G_IO_HUP | G_IO_ERR)) now.push_back(p.fd);
    writing = writing || (p.events & G_IO_OUT);
  }
  for (int fd : b.watched)
    if (std::find(now.begin(), now.end(), fd) == now.end()) be.unwatch(fd);
  for (int fd : now)
    if (std::find(b.watched.begin(), b.watched.end(), fd) == b.watched.end()) be.watch(fd);
  b.watched = std::move(now);
  // A connection with bytes it could not write yet asks to hear when it can: the
  // back end watches for input only, so the context is looked at again shortly.
  if (writing && (timeout < 0 || timeout > 10)) timeout = 10;
  itimerspec when{};
  if (timeout >= 0) {
    when.it_value.tv_sec = timeout / 1000;
    when.it_value.tv_nsec = (timeout % 1000) * 1000000L + 1;
  }
  timerfd_settime(b.timer, 0, &when, nullptr);
}

}  // namespace

void stop();

void pump() {
  BridgeState& b = bridge();
  if (!b.up || b.pumping) return;
  b.pumping = true;
  GMainContext* ctx = g_main_context_default();
  if (g_main_context_acquire(ctx)) {
    for (int i = 0; i < 1000 && g_main_context_iteration(ctx, FALSE); ++i) {
    }
    b.made = std::max(b.made, liveObjects());
    rearm();
    g_main_context_release(ctx);
  }
  b.pumping = false;
  if (actionsPending()) {
    runActions();
    pump();
  }
}

void start() {
  BridgeState& b = bridge();
  if (b.up) return;
  if (pm::backend::current().name() == std::string("headless")) return;
  if (!busReachable()) {
    trace("no bus to find the accessibility bus on: nothing is built");
    return;
  }
  b.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (b.timer < 0) return;
  installUtil();
  // The bridge reads no options of ours.
  int argc = 0;
  char** argv = nullptr;
  if (atk_bridge_adaptor_init(&argc, &argv) != 0) {
    trace("no accessibility bus: nothing is built");
    forgetAll();
    close(b.timer);
    b.timer = -1;
    return;
  }
  b.up = true;
  b.made = liveObjects();
  pm::backend::current().watch(b.timer);
  trace("the bridge is up");
  pump();
}

void stop() {
  BridgeState& b = bridge();
  if (!b.up) {
    if (b.made == 0) trace("ended; no accessible was made");
    return;
  }
  pump();
  b.up = false;
  updateListening();
  forgetReports();
  forgetAll();
  atk_bridge_adaptor_cleanup();
  // What the bridge still had to say goes out now.
  GMainContext* ctx = g_main_context_default();
  for (int i = 0; i < 100 && g_main_context_iteration(ctx, FALSE); ++i) {
  }
  pm::backend::Backend& be = pm::backend::current();
  for (int fd : b.watched) be.unwatch(fd);
  b.watched.clear();
  be.unwatch(b.timer);
  close(b.timer);
  b.timer = -1;
  trace("ended; at most " + std::to_string(b.made) + " accessibles were alive");
  b.made = 0;
}

bool descriptorReady(int fd) {
  BridgeState& b = bridge();
  if (!b.up) return false;
  if (fd == b.timer) {
    uint64_t expirations;
    [[maybe_unused]] auto n = ::read(fd, &expirations, sizeof expirations);
  } else if (std::find(b.watched.begin(), b.watched.end(), fd) == b.watched.end()) {
    return false;
  }
  pump();
  return true;
}

// What a report emitted goes out from the loop's next turn, once for many reports.
void report(const pm::core::AccessReport& r) {
  BridgeState& b = bridge();
  if (!b.up) return;
  translate(r);
  if (b.pumping) return;
  itimerspec soon{};
  soon.it_value.tv_nsec = 1;
  timerfd_settime(b.timer, 0, &soon, nullptr);
}

}  // namespace pm::access
