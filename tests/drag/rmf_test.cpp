// The rendering mechanism-and-format check: pairs, cross products, lists and blanks,
// with null standing for "any", and malformed texts refused without reading past
// their end.
#include "pm/drag/rmf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "pm/pm.h"
#include "tests/drag/drag_fixture.h"

namespace {

struct RmfCase {
  const char* rmf;
  const char* mech;  // null: any
  const char* fmt;   // null: any
  bool offered;
};

void PrintTo(const RmfCase& c, std::ostream* os) {
  *os << "\"" << c.rmf << "\" " << (c.mech ? c.mech : "(any)") << " " << (c.fmt ? c.fmt : "(any)");
}

class Rmf : public DragTest, public ::testing::WithParamInterface<RmfCase> {};

TEST_P(Rmf, VerifyAnswersWhetherThePairIsOffered) {
  const RmfCase& c = GetParam();
  DRAGITEM item{};
  item.hstrRMF = DrgAddStrHandle(c.rmf);
  EXPECT_EQ(DrgVerifyRMF(&item, c.mech, c.fmt), c.offered ? TRUE : FALSE);
  DrgDeleteStrHandle(item.hstrRMF);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Rmf,
    ::testing::Values(
        // One pair.
        RmfCase{"<DRM_QUILLET,DRF_UNKNOWN>", "DRM_QUILLET", nullptr, true},
        RmfCase{"<DRM_QUILLET,DRF_UNKNOWN>", "DRM_QUILLET", "DRF_UNKNOWN", true},
        RmfCase{"<DRM_QUILLET,DRF_UNKNOWN>", "DRM_QUILLET", "DRF_TEXT", false},
        RmfCase{"<DRM_QUILLET,DRF_UNKNOWN>", "DRM_QUILL", nullptr, false},
        RmfCase{"<DRM_QUILLET,DRF_UNKNOWN>", "drm_quillet", nullptr, false},
        RmfCase{"<DRM_QUILLET,DRF_UNKNOWN>", nullptr, "DRF_UNKNOWN", true},
        RmfCase{"<DRM_QUILLET,DRF_UNKNOWN>", nullptr, nullptr, true},
        // Blanks around every token.
        RmfCase{"  <  DRM_QUILLET , DRF_UNKNOWN  >  ", "DRM_QUILLET", "DRF_UNKNOWN", true},
        RmfCase{"\t<DRM_QUILLET,\tDRF_UNKNOWN>\n", "DRM_QUILLET", "DRF_UNKNOWN", true},
        // Cross products offer every combination, and only those.
        RmfCase{"(DRM_OS2FILE,DRM_QUILLET)x(DRF_TEXT,DRF_UNKNOWN)", "DRM_QUILLET", "DRF_TEXT",
                true},
        RmfCase{"(DRM_OS2FILE,DRM_QUILLET)x(DRF_TEXT,DRF_UNKNOWN)", "DRM_OS2FILE", "DRF_UNKNOWN",
                true},
        RmfCase{"( DRM_OS2FILE , DRM_QUILLET ) X ( DRF_TEXT )", "DRM_QUILLET", "DRF_TEXT", true},
        RmfCase{"(DRM_OS2FILE)x(DRF_TEXT,DRF_UNKNOWN)", "DRM_QUILLET", nullptr, false},
        // Lists of both forms; the wanted pair may be anywhere.
        RmfCase{"<DRM_OS2FILE,DRF_TEXT>,(DRM_PRINT,DRM_QUILLET)x(DRF_UNKNOWN)", "DRM_QUILLET",
                "DRF_UNKNOWN", true},
        RmfCase{"(DRM_PRINT)x(DRF_TEXT) , <DRM_OS2FILE,DRF_TEXT> , <DRM_QUILLET,DRF_UNKNOWN>",
                "DRM_QUILLET", nullptr, true},
        RmfCase{"<DRM_OS2FILE,DRF_TEXT>,<DRM_PRINT,DRF_UNKNOWN>", "DRM_PRINT", "DRF_TEXT", false},
        // Malformed texts offer nothing, even when a valid pair comes first.
        RmfCase{"", nullptr, nullptr, false}, RmfCase{"   ", nullptr, nullptr, false},
        RmfCase{"DRM_QUILLET", "DRM_QUILLET", nullptr, false},
        RmfCase{"<DRM_QUILLET,DRF_UNKNOWN", "DRM_QUILLET", nullptr, false},
        RmfCase{"<DRM_QUILLET>", "DRM_QUILLET", nullptr, false},
        RmfCase{"<DRM_QUILLET,DRF_UNKNOWN,DRF_TEXT>", "DRM_QUILLET", nullptr, false},
        RmfCase{"<DRM QUILLET,DRF_UNKNOWN>", "DRM", nullptr, false},
        RmfCase{"<DRM_QUILLET,DRF_UNKNOWN>,", "DRM_QUILLET", nullptr, false},
        RmfCase{"<DRM_QUILLET,DRF_UNKNOWN>,,<A,B>", "DRM_QUILLET", nullptr, false},
        RmfCase{"<DRM_QUILLET,DRF_UNKNOWN><A,B>", "DRM_QUILLET", nullptr, false},
        RmfCase{"(DRM_QUILLET)(DRF_UNKNOWN)", "DRM_QUILLET", nullptr, false},
        RmfCase{"(DRM_QUILLET)x", "DRM_QUILLET", nullptr, false},
        RmfCase{"(DRM_QUILLET,)x(DRF_UNKNOWN)", "DRM_QUILLET", nullptr, false},
        RmfCase{"()x(DRF_UNKNOWN)", nullptr, nullptr, false},
        RmfCase{"(DRM_QUILLET)x(DRF_UNKNOWN", "DRM_QUILLET", nullptr, false}));

TEST(RmfParse, CrossProductExpandsMechanismByMechanism) {
  auto pairs = pm::drag::rmf::parse("(a, b) x (c, d), <e,f>");
  ASSERT_TRUE(pairs);
  std::string flat;
  for (auto [m, f] : *pairs) flat += std::string(m) + "/" + std::string(f) + " ";
  EXPECT_EQ(flat, "a/c a/d b/c b/d e/f ");
}

TEST(RmfParse, StopsAtTheEndOfAnUnterminatedText) {
  // A text cut in the middle of every construct, in a heap block of exactly its
  // length with no terminator, so that the sanitizer build catches a read beyond it.
  const std::string whole = "<DRM_QUILLET,DRF_UNKNOWN>,(a,b)x(c,d)";
  for (size_t n = 0; n < whole.size(); ++n) {
    auto bytes = std::make_unique<char[]>(n);
    std::memcpy(bytes.get(), whole.data(), n);
    bool complete = n == 25;  // just the first pair
    EXPECT_EQ(pm::drag::rmf::parse({bytes.get(), n}).has_value(), complete) << whole.substr(0, n);
  }
}

TEST_F(DragTest, VerifyRefusesWhatIsNoItemOrNoRmf) {
  EXPECT_FALSE(DrgVerifyRMF(nullptr, "DRM_QUILLET", nullptr));
  EXPECT_EQ(lastError(), PMERR_INVALID_PARAMETERS);
  DRAGITEM noHandle{};
  EXPECT_FALSE(DrgVerifyRMF(&noHandle, nullptr, nullptr));
  EXPECT_EQ(lastError(), PMERR_INVALID_PARAMETERS);
  DRAGITEM malformed{};
  malformed.hstrRMF = DrgAddStrHandle("<DRM_QUILLET");
  EXPECT_FALSE(DrgVerifyRMF(&malformed, nullptr, nullptr));
  EXPECT_EQ(lastError(), PMERR_INVALID_RMF);
  DrgDeleteStrHandle(malformed.hstrRMF);
}

}  // namespace
