// A settings manager played by a test: owns the screen's XSETTINGS selection on a
// connection of its own, announces itself as a manager does (MANAGER on the root
// window) and publishes settings in its window's property as fast as a test asks,
// which a real manager reloading its file cannot. Also publishes raw bytes, for tests
// that hand the program what no manager would.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pmtest {

class SettingsOwner {
 public:
  using Value = std::variant<int, std::string>;
  using Settings = std::vector<std::pair<std::string, Value>>;

  SettingsOwner() = default;
  SettingsOwner(const SettingsOwner&) = delete;
  SettingsOwner& operator=(const SettingsOwner&) = delete;
  ~SettingsOwner();

  // Takes the selection of screen 0 on `display`; false when it cannot.
  bool start(const std::string& display);
  // Publishes `settings` under the next serial number.
  void publish(const Settings& settings);
  // Publishes `bytes` as they are, with `type` and `format` (8, 16 or 32).
  void publishRaw(const std::vector<unsigned char>& bytes, Atom type, int format);
  // The settings in the property format, little-endian.
  static std::vector<unsigned char> encode(const Settings& settings, unsigned serial);

  Display* dpy() const { return dpy_; }
  Window window() const { return window_; }

 private:
  Display* dpy_ = nullptr;
  Window window_ = 0;
  Atom settingsAtom_ = 0;
  unsigned serial_ = 0;
};

}  // namespace pmtest
