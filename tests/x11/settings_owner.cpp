// A settings manager played by a test (see settings_owner.h).
#include "settings_owner.h"

#include <X11/Xatom.h>

namespace pmtest {

// dpy_ is null if start was not called or could not connect. Closing the connection also makes the
// server destroy the window and give up the selection.
SettingsOwner::~SettingsOwner() {
  if (dpy_) XCloseDisplay(dpy_);
}

bool SettingsOwner::start(const std::string& display) {
  dpy_ = XOpenDisplay(display.c_str());
  if (!dpy_) return false;
  const Window root = DefaultRootWindow(dpy_);
  window_ = XCreateSimpleWindow(dpy_, root, -10, -10, 1, 1, 0, 0, 0);
  settingsAtom_ = XInternAtom(dpy_, "_XSETTINGS_SETTINGS", False);
  const Atom selection = XInternAtom(dpy_, "_XSETTINGS_S0", False);
  // Needs the connection, window and atom set above. Publishing before taking the selection means
  // that a client that finds the owner also finds a property to read.
  publish({});
  XSetSelectionOwner(dpy_, selection, window_, CurrentTime);
  // XSetSelectionOwner returns no verdict, so the owner is read back. On failure the connection
  // stays open until the destructor.
  if (XGetSelectionOwner(dpy_, selection) != window_) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = root;
  e.xclient.message_type = XInternAtom(dpy_, "MANAGER", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = static_cast<long>(selection);
  e.xclient.data.l[2] = static_cast<long>(window_);
  XSendEvent(dpy_, root, False, StructureNotifyMask, &e);
  // Waits until the server has handled the announcement before start returns.
  XSync(dpy_, False);
  return true;
}

// Writes a 12-byte header and then one record per setting. A single integer setting named "A" adds
// 4 bytes of type and name length, 4 of padded name, 4 of serial and 4 of value, 28 bytes in all.
std::vector<unsigned char> SettingsOwner::encode(const Settings& settings, unsigned serial) {
  std::vector<unsigned char> out;
  auto card32 = [&](unsigned v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto padded = [&](const std::string& s) {
    // Padding goes by the size of the whole buffer, which works because each string starts at a
    // multiple of four.
    out.insert(out.end(), s.begin(), s.end());
    while (out.size() % 4) out.push_back(0);
  };
  out = {0, 0, 0, 0};  // LSBFirst
  card32(serial);
  card32(static_cast<unsigned>(settings.size()));
  for (const auto& [name, value] : settings) {
    out.push_back(std::holds_alternative<int>(value) ? 0 : 1);
    out.push_back(0);
    out.push_back(static_cast<unsigned char>(name.size()));
    out.push_back(static_cast<unsigned char>(name.size() >> 8));
    padded(name);
    card32(serial);
    if (const int* i = std::get_if<int>(&value)) {
      card32(static_cast<unsigned>(*i));
    } else {
      const std::string& s = std::get<std::string>(value);
      // The length stored is the one without padding.
      card32(static_cast<unsigned>(s.size()));
      padded(s);
    }
  }
  return out;
}

void SettingsOwner::publish(const Settings& settings) {
  // Counts up first, so the empty set published by start carries serial 1. The atom serves as both
  // the property's name and its type.
  publishRaw(encode(settings, ++serial_), settingsAtom_, 8);
}

void SettingsOwner::publishRaw(const std::vector<unsigned char>& bytes, Atom type, int format) {
  // Xlib takes 32-bit items as longs.
  std::vector<long> items(format == 32 ? bytes.size() / 4 : 0);
  // Joins four bytes, lowest first: 1, 2, 0, 0 becomes 513. One to three bytes left over at the
  // end are dropped. The cast to unsigned keeps a top byte of 128 or more from making the value
  // negative.
  for (size_t i = 0; i < items.size(); ++i)
    items[i] = static_cast<long>(bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                                 static_cast<unsigned>(bytes[4 * i + 3]) << 24);
  const unsigned char* data =
      format == 32 ? reinterpret_cast<const unsigned char*>(items.data()) : bytes.data();
  const int count = static_cast<int>(format == 32 ? items.size() : bytes.size() / (format / 8));
  XChangeProperty(dpy_, window_, settingsAtom_, type, format, PropModeReplace, data, count);
  XFlush(dpy_);
}

}  // namespace pmtest
