// The desktop's settings on X: those of the running settings manager (the owner
// of the _XSETTINGS_S<screen> selection, which keeps them in its window's
// _XSETTINGS_SETTINGS property), followed while the program runs; without a
// manager, the Xft.dpi resource of the screen for the resolution; without either,
// the platform's defaults.
//
// Changes arrive as a PropertyNotify on the manager's window, a new manager as a
// MANAGER client message on the root window, a manager that ends as the
// DestroyNotify of its window, and a change of the resources as a PropertyNotify of
// RESOURCE_MANAGER on the root window. Each reads the settings again; when they
// differ from the platform's, the core is told (EventKind::SettingsChanged).
#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <string>

#include "pm/backend/x11/x11_backend.h"
#include "pm/desktop/xsettings.h"

namespace pm::backend::x11 {
namespace {

// Xft.dpi from the screen's resources (xrdb), or 0 when it is not set or not sane.
double resourceDpi(const std::string& text) {
  if (text.empty()) return 0;
  XrmDatabase db = XrmGetStringDatabase(text.c_str());
  if (!db) return 0;
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0;
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr && value.size > 0) {
    std::string s(value.addr, value.size);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() && v >= desktop::kMinDpi && v <= desktop::kMaxDpi) dpi = v;
  }
  XrmDestroyDatabase(db);
  return dpi;
}

}  // namespace

void X11Backend::startSettings() {
  XrmInitialize();
  if (const char* text = XResourceManagerString(dpy_)) resources_ = text;
  watchSettings();
  readSettings();
}

void X11Backend::watchSettings() {
  // Grabbed, so that the manager cannot go between asking for it and selecting
  // its window's events.
  XGrabServer(dpy_);
  settingsOwner_ = XGetSelectionOwner(dpy_, atoms_.xsettingsSelection);
  if (settingsOwner_) XSelectInput(dpy_, settingsOwner_, PropertyChangeMask | StructureNotifyMask);
  XUngrabServer(dpy_);
  XFlush(dpy_);
}

bool X11Backend::readSettings() {
  desktop::Settings s;
  if (double dpi = resourceDpi(resources_)) s.dpi = dpi;
  if (settingsOwner_) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, settingsOwner_, atoms_.xsettingsSettings, 0,
                           xsettings::kMaxBytes / 4, False, atoms_.xsettingsSettings, &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 8 && after == 0) {
      if (auto parsed = xsettings::parse(data, n)) s = xsettings::desktopSettings(*parsed, s);
    }
    if (data) XFree(data);
  }
  return desktop::set(s);
}

void X11Backend::settingsMayHaveChanged() {
  if (!readSettings()) return;
  Event e;
  e.kind = EventKind::SettingsChanged;
  ready_.push_back(e);
}

bool X11Backend::settingsEvent(const XEvent& xe) {
  switch (xe.type) {
    case PropertyNotify:
      if (settingsOwner_ && xe.xproperty.window == settingsOwner_ &&
          xe.xproperty.atom == atoms_.xsettingsSettings) {
        settingsMayHaveChanged();
        return true;
      }
      if (xe.xproperty.window == root_ && xe.xproperty.atom == XA_RESOURCE_MANAGER) {
        // Xlib keeps the string it read at connection time; read it afresh.
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(dpy_, root_, XA_RESOURCE_MANAGER, 0, 1 << 16, False, XA_STRING, &type,
                           &format, &n, &after, &data);
        std::string text = data && format == 8 ? std::string(reinterpret_cast<char*>(data), n) : "";
        if (data) XFree(data);
        resources_ = text;
        settingsMayHaveChanged();
        return true;
      }
      return false;
    case ClientMessage:
      if (xe.xclient.window == root_ && xe.xclient.message_type == atoms_.manager &&
          static_cast<Atom>(xe.xclient.data.l[1]) == atoms_.xsettingsSelection) {
        watchSettings();
        settingsMayHaveChanged();
        return true;
      }
      return false;
    case DestroyNotify:
      if (settingsOwner_ && xe.xdestroywindow.window == settingsOwner_) {
        watchSettings();
        settingsMayHaveChanged();
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace pm::backend::x11
