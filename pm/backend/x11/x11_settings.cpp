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
//
// No person changes settings several times a second, but a manager (or another
// program setting its property) may publish thousands a second, and each new font
// lays out every text again. So the settings are read at most every
// kSettingsGapMs: a change that comes sooner is read when that time is up, and
// then the newest settings count.
#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <string>

#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_property.h"
#include "pm/desktop/xsettings.h"

namespace pm::backend::x11 {
namespace {

constexpr long kMaxResourceBytes = 1 << 18;  // of the screen's resources read at most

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
  settingsReadMs_ = monotonicMs();
}

void X11Backend::watchSettings() {
  // Grabbed, so that the manager cannot go between asking for it and selecting
  // its window's events.
  XGrabServer(dpy_);
  if (settingsOwner_) unwatchForeign(settingsOwner_, Watch::Settings);
  settingsOwner_ = XGetSelectionOwner(dpy_, atoms_.xsettingsSelection);
  // A window of ours named as the manager's is none (and its mask stays ours).
  if (settingsOwner_ &&
      !watchForeign(settingsOwner_, Watch::Settings, PropertyChangeMask | StructureNotifyMask))
    settingsOwner_ = 0;
  XUngrabServer(dpy_);
  XFlush(dpy_);
}

bool X11Backend::readSettings() {
  desktop::Settings s;
  if (double dpi = resourceDpi(resources_)) s.dpi = dpi;
  if (settingsOwner_) {
    auto p = readProperty(
        dpy_, settingsOwner_, atoms_.xsettingsSettings,
        {.type = atoms_.xsettingsSettings, .format = 8, .maxItems = xsettings::kMaxBytes});
    if (p) {
      auto bytes = p->text();
      if (auto parsed =
              xsettings::parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
        s = xsettings::desktopSettings(*parsed, s);
    }
  }
  return desktop::set(s);
}

void X11Backend::settingsMayHaveChanged() {
  if (monotonicMs() - settingsReadMs_ < kSettingsGapMs) {
    settingsPending_ = true;
    return;
  }
  applySettings();
}

void X11Backend::applySettings() {
  settingsPending_ = false;
  settingsReadMs_ = monotonicMs();
  if (!readSettings()) return;
  Event e;
  e.kind = EventKind::SettingsChanged;
  ready_.push_back(e);
}

int X11Backend::settingsWaitMs() const {
  if (!settingsPending_) return -1;
  const unsigned long since = monotonicMs() - settingsReadMs_;
  return since >= kSettingsGapMs ? 0 : static_cast<int>(kSettingsGapMs - since);
}

void X11Backend::settingsExpire() {
  if (settingsPending_ && monotonicMs() - settingsReadMs_ >= kSettingsGapMs) applySettings();
}

void X11Backend::registerSettings() {
  handlers_.on(PropertyNotify, [this](XEvent& xe, Event&) {
    const XPropertyEvent& p = xe.xproperty;
    if (settingsOwner_ && p.window == settingsOwner_ && p.atom == atoms_.xsettingsSettings) {
      settingsMayHaveChanged();
      return Handled::Taken;
    }
    if (p.window == root_ && p.atom == XA_RESOURCE_MANAGER) {
      // Xlib keeps the string it read at connection time; read it afresh.
      auto text = readProperty(
          dpy_, root_, XA_RESOURCE_MANAGER,
          {.type = XA_STRING, .format = 8, .maxItems = kMaxResourceBytes, .cut = true});
      resources_ = text ? std::string(text->text()) : std::string();
      settingsMayHaveChanged();
      return Handled::Taken;
    }
    return Handled::No;
  });
  handlers_.onMessage(atoms_.manager, [this](XEvent& xe, Event&) {
    if (xe.xclient.window != root_ ||
        static_cast<Atom>(xe.xclient.data.l[1]) != atoms_.xsettingsSelection)
      return Handled::No;
    watchSettings();
    settingsMayHaveChanged();
    return Handled::Taken;
  });
  // Asked first of the handlers of DestroyNotify, and passed on: the manager's
  // window may also be a drag's.
  handlers_.on(DestroyNotify, [this](XEvent& xe, Event&) {
    if (!settingsOwner_ || xe.xdestroywindow.window != settingsOwner_) return Handled::No;
    unwatchForeign(settingsOwner_, Watch::Settings, true);
    settingsOwner_ = 0;
    watchSettings();
    settingsMayHaveChanged();
    return Handled::No;
  });
}

}  // namespace pm::backend::x11
