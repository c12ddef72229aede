// The bounded reader of window properties against a private Xvfb: a property is
// taken only with the type, format and length asked for, a longer one is refused
// unless the caller asks for its first items, and a transfer's property is deleted
// once it has been read whole.
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pm/backend/x11/x11_property.h"
#include "xserver.h"

namespace {

using pm::backend::x11::hasProperty;
using pm::backend::x11::PropertyRequest;
using pm::backend::x11::readProperty;
using pmtest::XServer;

// Gives each test its own server, an X window to hang a property on and one atom as its name. The
// setters go through plain Xlib, so readProperty and hasProperty are checked against what the
// server really stores.
class X11PropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = std::make_unique<XServer>();
    // A skip here also keeps the test body from running, so no test sees dpy_ while it is null.
    if (!server_->start(320, 240, &why)) GTEST_SKIP() << why;
    dpy_ = server_->dpy();
    // The window is never mapped, because properties can be set and read on an unmapped window
    // too.
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    name_ = XInternAtom(dpy_, "PM_TEST_PROPERTY", False);
  }

  void setText(Atom type, const std::string& bytes) {
    XChangeProperty(dpy_, win_, name_, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
  }
  // Xlib takes format 32 data as an array of long, even where a long has 64 bits, so the vector
  // can be passed as it is. The count is in items, not bytes.
  void setItems(Atom type, const std::vector<long>& items) {
    XChangeProperty(dpy_, win_, name_, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()),
                    static_cast<int>(items.size()));
  }

  // Holds the server behind dpy_, which is borrowed from it and not closed here.
  std::unique_ptr<XServer> server_;
  Display* dpy_ = nullptr;
  Window win_ = 0;
  Atom name_ = None;
};

TEST_F(X11PropertyTest, TakesOnlyTheTypeFormatAndLengthAskedFor) {
  // The atom exists by now, but the window has no property under it yet, so this must come before
  // the first setText.
  ASSERT_FALSE(readProperty(dpy_, win_, name_, {.format = 8, .maxItems = 16}));  // missing
  EXPECT_FALSE(hasProperty(dpy_, win_, name_));

  setText(XA_STRING, "hello!");
  EXPECT_TRUE(hasProperty(dpy_, win_, name_));
  // Each row reads the same six bytes. A request that names no type accepts whatever type is
  // stored, and one without cut is refused when the property exceeds maxItems: 2 of 6 fails, while
  // 3 with cut yields "hel".
  struct Case {
    const char* what;
    PropertyRequest want;
    bool taken;
    std::string text;
  } cases[] = {
      {"as asked", {.type = XA_STRING, .format = 8, .maxItems = 6}, true, "hello!"},
      {"any type", {.format = 8, .maxItems = 64}, true, "hello!"},
      {"wrong type", {.type = XA_ATOM, .format = 8, .maxItems = 64}, false, ""},
      {"wrong format", {.type = XA_STRING, .format = 32, .maxItems = 64}, false, ""},
      // The server reads whole units of four bytes: asked for five, it hands over
      // all six.
      {"one byte too long", {.type = XA_STRING, .format = 8, .maxItems = 5}, false, ""},
      {"too long", {.type = XA_STRING, .format = 8, .maxItems = 2}, false, ""},
      {"cut", {.type = XA_STRING, .format = 8, .maxItems = 3, .cut = true}, true, "hel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = readProperty(dpy_, win_, name_, c.want);
    ASSERT_EQ(p.has_value(), c.taken);
    if (!p) continue;
    EXPECT_EQ(p->type(), XA_STRING);
    EXPECT_EQ(std::string(p->text()), c.text);
    // Bytes must not be readable as 32-bit items; the check on text() below covers the opposite
    // mix-up.
    EXPECT_TRUE(p->items32().empty());
  }

  // Replaces the string under the same name, including its type and format.
  setItems(XA_CARDINAL, {1, 2, 3, 4});
  auto four = readProperty(dpy_, win_, name_, {.type = XA_CARDINAL, .format = 32, .maxItems = 4});
  ASSERT_TRUE(four);
  EXPECT_EQ(std::vector<unsigned long>(four->items32().begin(), four->items32().end()),
            (std::vector<unsigned long>{1, 2, 3, 4}));
  EXPECT_TRUE(four->text().empty());
  // The limit counts items of the requested format: four values against a limit of three are
  // refused.
  EXPECT_FALSE(readProperty(dpy_, win_, name_, {.type = XA_CARDINAL, .format = 32, .maxItems = 3}));
  auto first = readProperty(dpy_, win_, name_,
                            {.type = XA_CARDINAL, .format = 32, .maxItems = 1, .cut = true});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->count(), 1u);
  EXPECT_EQ(first->items32()[0], 1u);
}

TEST_F(X11PropertyTest, ATransfersPropertyGoesOnlyWhenReadWhole) {
  // The text has 15 bytes, so a limit of 4 refuses it. The property must survive that refusal even
  // with remove set, or the second read, with room for 64, would find nothing.
  setText(XA_STRING, "file:///tmp/a\r\n");
  EXPECT_FALSE(readProperty(dpy_, win_, name_, {.format = 8, .maxItems = 4, .remove = true}));
  EXPECT_TRUE(hasProperty(dpy_, win_, name_));
  auto p = readProperty(dpy_, win_, name_, {.format = 8, .maxItems = 64, .remove = true});
  ASSERT_TRUE(p);
  EXPECT_EQ(std::string(p->text()), "file:///tmp/a\r\n");
  EXPECT_FALSE(hasProperty(dpy_, win_, name_));
}

}  // namespace
