// The desktop's settings on Wayland: what the settings portal
// (org.freedesktop.portal.Settings on the session bus) tells, read once at the
// start: the UI font and the double-click time of GNOME (org.gnome.desktop.*), its
// drag threshold, or KDE's double-click interval, drag distance and font. A missing
// bus or portal, a portal that does not answer within a short time, and any value of
// the wrong type or out of range leave the platform's defaults. The resolution is
// not among them: it follows the output's scale (wl_display.cpp).
//
// The portal is another program: every value is checked before use, and the font is
// taken only as a short pango description.
#include <cstdlib>
#include <optional>
#include <string>

#include "pm/backend/wayland/wl_backend.h"
#include "pm/desktop/settings.h"
// After the platform's TRUE and FALSE, which GLib leaves alone.
#include <gio/gio.h>

namespace pm::backend::wayland {
namespace {

constexpr int kPortalTimeoutMs = 500;
constexpr size_t kMaxFontBytes = 128;

// Portals of some versions wrap a value in a variant more than once.
GVariant* unwrap(GVariant* v) {
  while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  return v;
}

std::optional<long> number(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {  // KDE's values come as text
    const char* s = g_variant_get_string(v, nullptr);
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    if (end != s && *end == '\0') return n;
  }
  return std::nullopt;
}

std::optional<std::string> text(GVariant* v) {
  if (!g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return std::nullopt;
  gsize n = 0;
  const char* s = g_variant_get_string(v, &n);
  if (n == 0 || n > kMaxFontBytes) return std::nullopt;
  for (gsize i = 0; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) < 0x20) return std::nullopt;
  return std::string(s, n);
}

// KDE writes a font as "Family,size,...": the family and the size, as pango reads it.
std::optional<std::string> kdeFont(const std::string& s) {
  const size_t comma = s.find(',');
  if (comma == std::string::npos || comma == 0) return std::nullopt;
  const size_t next = s.find(',', comma + 1);
  const std::string size = s.substr(comma + 1, next - comma - 1);
  char* end = nullptr;
  const double points = std::strtod(size.c_str(), &end);
  if (end == size.c_str() || points <= 0) return std::nullopt;
  return s.substr(0, comma) + " " + size;
}

}  // namespace

void WaylandBackend::readPortalSettings() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return;
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  const char* namespaces[] = {"org.gnome.desktop.interface",
                              "org.gnome.desktop.peripherals.mouse",
                              "org.gnome.settings-daemon.peripherals.mouse",
                              "org.kde.kdeglobals.KDE",
                              "org.kde.kdeglobals.General",
                              nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "ReadAll", g_variant_new("(^as)", namespaces),
      G_VARIANT_TYPE("(a{sa{sv}})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, nullptr,
      &error);
  g_clear_error(&error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return;

  desktop::Settings s = desktop::current();
  GVariantIter* spaces = nullptr;
  g_variant_get(reply, "(a{sa{sv}})", &spaces);
  const char* space = nullptr;
  GVariantIter* keys = nullptr;
  while (g_variant_iter_next(spaces, "{&sa{sv}}", &space, &keys)) {
    const char* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(keys, "{&sv}", &key, &value)) {
      value = unwrap(value);
      const std::string k = std::string(space) + "/" + key;
      const auto n = number(value);
      if ((k == "org.gnome.desktop.peripherals.mouse/double-click" ||
           k == "org.kde.kdeglobals.KDE/DoubleClickInterval") &&
          n && *n >= 100 && *n <= 5000)
        s.doubleClickMs = static_cast<unsigned long>(*n);
      if ((k == "org.gnome.settings-daemon.peripherals.mouse/drag-threshold" ||
           k == "org.kde.kdeglobals.KDE/StartDragDist") &&
          n && *n >= 1 && *n <= 64)
        s.dragThreshold = *n;
      if (k == "org.gnome.desktop.interface/font-name")
        if (auto font = text(value)) s.font = *font;
      if (k == "org.kde.kdeglobals.General/font" && s.font.empty())
        if (auto font = text(value); font && kdeFont(*font)) s.font = *kdeFont(*font);
      g_variant_unref(value);
    }
    g_variant_iter_free(keys);
  }
  g_variant_iter_free(spaces);
  g_variant_unref(reply);
  desktop::set(s);
}

}  // namespace pm::backend::wayland
