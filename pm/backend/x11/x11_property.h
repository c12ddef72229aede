// Reading a window property, bounded. A property is written by whichever program
// owns the window (another client, the window manager, a settings manager), so
// what comes back is outside input: the reader checks its type and format, reads
// no more than the caller allows and refuses (or cuts) a longer value, and frees
// Xlib's copy when the result goes away. Every property the back end reads goes
// through readProperty or hasProperty.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace pm::backend::x11 {

struct PropertyRequest {
  Atom type = AnyPropertyType;  // the type it must have; AnyPropertyType: any
  int format = 8;               // 8, 16 or 32 bits per item
  long maxItems = 1;            // items read at most
  // A value longer than maxItems is refused; with `cut`, its first maxItems are
  // taken instead (for lists where the first items are all we need).
  bool cut = false;
  bool remove = false;  // deleted once it has been read whole (a transfer's data)
};

class Property {
 public:
  Atom type() const { return type_; }
  unsigned long count() const { return count_; }  // items read
  // The items as bytes (format 8) or as 32-bit values (format 32; Xlib hands those
  // over as longs).
  std::string_view text() const;
  std::span<const unsigned long> items32() const;

 private:
  friend std::optional<Property> readProperty(Display*, Window, Atom, const PropertyRequest&);
  struct Free {
    void operator()(unsigned char* p) const { XFree(p); }
  };
  Atom type_ = None;
  int format_ = 0;
  unsigned long count_ = 0;
  std::unique_ptr<unsigned char, Free> data_;
};

// The property `name` of `w` as asked for; nothing when the window has no such
// property (or is gone), or when its type, format or length is not the one asked for.
std::optional<Property> readProperty(Display* dpy, Window w, Atom name,
                                     const PropertyRequest& want);

// Whether `w` has the property `name` at all (of any type and length).
bool hasProperty(Display* dpy, Window w, Atom name);

}  // namespace pm::backend::x11
