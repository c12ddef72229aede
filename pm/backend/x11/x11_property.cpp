// The bounded property reader (see x11_property.h): the one place that calls
// XGetWindowProperty.
#include "pm/backend/x11/x11_property.h"

namespace pm::backend::x11 {

// The view points into the buffer this Property owns, so it must not outlive it. Another format
// gives an empty view, just like an empty value.
std::string_view Property::text() const {
  if (format_ != 8 || !data_) return {};
  return {reinterpret_cast<const char*>(data_.get()), count_};
}

std::span<const unsigned long> Property::items32() const {
  if (format_ != 32 || !data_) return {};
  return {reinterpret_cast<const unsigned long*>(data_.get()), count_};
}

std::optional<Property> readProperty(Display* dpy, Window w, Atom name,
                                     const PropertyRequest& want) {
  // Zero items is allowed: then only an empty value passes, unless `cut` is set.
  if (want.maxItems < 0 || (want.format != 8 && want.format != 16 && want.format != 32))
    return std::nullopt;
  // The server counts the length in 32-bit units.
  const long bytes = want.maxItems * (want.format / 8);
  // Rounded up: 5 items of format 8 are 5 bytes, so 2 units, and up to 8 bytes may come back.
  const long units = (bytes + 3) / 4;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* raw = nullptr;
  const int status = XGetWindowProperty(dpy, w, name, 0, units, want.remove ? True : False,
                                        want.type, &type, &format, &count, &after, &raw);
  Property p;
  // Owned before the checks, so that each early return frees Xlib's buffer.
  p.data_.reset(raw);
  // An existing but empty property still gets a buffer from Xlib and so yields a Property with
  // count 0, not nullopt.
  if (status != Success || type == None || !raw) return std::nullopt;
  if (want.type != AnyPropertyType && type != want.type) return std::nullopt;
  if (format != want.format) return std::nullopt;
  // Rounding the length up to whole units may have read a few items too many.
  const bool longer = after > 0 || count > static_cast<unsigned long>(want.maxItems);
  // With a limit of 5 bytes, a 7-byte value leaves `after` at 0 and shows only in `count`; a
  // 9-byte one leaves `after` at 1.
  if (longer && !want.cut) return std::nullopt;
  if (count > static_cast<unsigned long>(want.maxItems)) count = want.maxItems;
  p.type_ = type;
  p.format_ = format;
  p.count_ = count;
  return p;
}

bool hasProperty(Display* dpy, Window w, Atom name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* raw = nullptr;
  // A length of 0 fetches no data but still reports the type, which is None only when the property
  // doesn't exist.
  const int status = XGetWindowProperty(dpy, w, name, 0, 0, False, AnyPropertyType, &type, &format,
                                        &count, &after, &raw);
  if (raw) XFree(raw);
  return status == Success && type != None;
}

}  // namespace pm::backend::x11
