// A private X server for one test program: Xvfb on a display number it picks itself,
// optionally with the openbox window manager, and a connection of the test's own
// through which it sends real input with XTest and inspects windows.
//
// The server and the window manager are child processes of the test; they end when
// the XServer object goes away. Tests skip when Xvfb is not installed.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace pmtest {

class XServer {
 public:
  XServer() = default;
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts Xvfb with a screen of cx by cy pixels; false (with a reason) when it cannot.
  // `extra`: more arguments for Xvfb ("-extension", "MIT-SHM" turns one off).
  bool start(int cx, int cy, std::string* why, const std::vector<std::string>& extra = {});
  // Starts openbox on it and waits until it manages the screen.
  bool startWindowManager(std::string* why);
  void stopWindowManager();
  // Starts the settings manager xsettingsd with `config` (its format: a setting a
  // line, "Xft/DPI 98304") and waits until it publishes them.
  bool startSettingsManager(const std::string& config, std::string* why);
  // New settings, published by the running manager (it rereads its file on SIGHUP);
  // returns once the published property has changed.
  bool changeSettings(const std::string& config);
  // Ends the settings manager; returns once its selection has no owner.
  bool stopSettingsManager();
  // The screen's X resources (RESOURCE_MANAGER on the root window, as xrdb sets
  // them); empty text removes them.
  void setResources(const std::string& text);
  // Kills the server (SIGKILL), as a crash would end it. The test's own connection is
  // closed first; nothing of the X side can be asked afterwards.
  void kill();

  const std::string& displayName() const { return name_; }
  Display* dpy() const { return dpy_; }
  int cx() const { return cx_; }
  int cy() const { return cy_; }

  // Real input, in screen coordinates with the origin at the lower left.
  void moveTo(int x, int y);
  void button(int xButton, bool down);
  void click(int x, int y, int xButton = 1);
  void key(unsigned long keysym, bool down);
  void tap(unsigned long keysym);
  void sync();

  // X-side facts about windows.
  std::vector<Window> topLevelsNamed(const std::string& title) const;  // client windows
  std::string title(Window w) const;
  // Outer rectangle (frame included) in platform coordinates: x, y (lower left), cx, cy.
  struct Rect {
    long x = 0, y = 0, cx = 0, cy = 0;
  };
  Rect outerRect(Window client) const;
  Rect clientRect(Window client) const;
  // A 32-bit property as numbers (atoms, cardinals); empty when it is not set.
  std::vector<unsigned long> property(Window w, const char* name) const;
  unsigned long atom(const char* name) const;
  // An 8-bit property (a string such as WM_WINDOW_ROLE); empty when it is not set.
  std::string text(Window w, const char* name) const;
  // Sends WM_DELETE_WINDOW to the window, as a window manager does.
  void requestClose(Window client);
  // An identity of the pointer shape now shown (0 when it cannot be known).
  unsigned long cursorSerial() const;
  // The whole screen (or its lower half) as a PNG.
  bool savePng(const std::string& path, bool lowerHalf = false) const;
  // Pixel (0xRRGGBB) of the screen at a platform point.
  unsigned long pixel(int x, int y) const;

 private:
  pid_t xvfb_ = 0;
  pid_t wm_ = 0;
  pid_t settings_ = 0;
  std::string settingsFile_;
  std::vector<unsigned char> publishedSettings() const;
  Display* dpy_ = nullptr;
  std::string name_;
  int cx_ = 0, cy_ = 0;
};

// Waits (dispatching nothing) until pred() holds or ms pass.
template <typename Pred>
bool waitFor(Pred pred, int ms);

bool waitForImpl(bool (*pred)(void*), void* ctx, int ms);
template <typename Pred>
bool waitFor(Pred pred, int ms) {
  return waitForImpl([](void* c) { return (*static_cast<Pred*>(c))(); }, &pred, ms);
}

}  // namespace pmtest
