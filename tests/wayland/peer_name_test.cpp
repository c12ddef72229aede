// The name a drag of this platform gives in its private type on Wayland, as another
// program reads it: only a leaf of the runtime directory and a process number pass.
#include <gtest/gtest.h>

#include "pm/backend/wayland/wl_peer.h"

namespace {

using pm::backend::wayland::parsePeerName;
using pm::backend::wayland::peerNameText;

TEST(WaylandPeerName, OnlyALeafAndAProcessNumberPass) {
  auto ours = parsePeerName(peerNameText("pm-drag-123-00ab_CD.x", 123));
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->endpoint, "pm-drag-123-00ab_CD.x");
  EXPECT_EQ(ours->pid, 123);
  EXPECT_TRUE(parsePeerName("a 1"));  // the newline may be missing
  for (const char* bad : {"", "\n", "leaf", "leaf \n", " 12\n", ".hidden 12\n", "../run 12\n",
                          "dir/leaf 12\n", "leaf 0\n", "leaf -3\n", "leaf 12x\n", "leaf 12 \n",
                          "leaf 12\n\n", "leaf 99999999999\n", "le af 12\n", "leaf\t12\n"})
    EXPECT_FALSE(parsePeerName(bad)) << '"' << bad << '"';
  EXPECT_FALSE(parsePeerName(std::string(65, 'a') + " 12\n")) << "a leaf too long";
  EXPECT_TRUE(parsePeerName(std::string(64, 'a') + " 12\n"));
  EXPECT_FALSE(parsePeerName(std::string("le\0af 12\n", 9))) << "a NUL";
}

}  // namespace
