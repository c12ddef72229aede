// The rendering mechanism-and-format check: pairs, cross products, lists and blanks,
// with null standing for "any", and malformed texts refused without reading past
// their end.
#include "pm/drag/rmf.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "pm/pm.h"
#include "tests/drag/drag_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define RMF_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RMF_TEST_ASAN 1
#endif
#endif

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

// A short text can name a great many pairs: "(m0,...,m9999)x(f0,...,f9999)", some
// 120 KB, offers a hundred million. The check must answer from the text as written,
// within memory in proportion to the text. Run in a child whose address space is
// capped at half a gigabyte above what it already uses (building the pairs would take
// gigabytes); the sanitizer build reserves its shadow memory up front and cannot run
// under such a cap. String handles need a session, which the child has from SetUp.
using RmfVerify = DragTest;

TEST_F(RmfVerify, AnswersALongCrossProductWithinMemoryOfItsLength) {
#ifdef RMF_TEST_ASAN
  GTEST_SKIP() << "an address-space cap does not work with the sanitizer's shadow memory";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string mechs, fmts;
  for (int i = 0; i < 10000; ++i) {
    mechs += (i ? ",m" : "m") + std::to_string(i);
    fmts += (i ? ",f" : "f") + std::to_string(i);
  }
  const std::string text = "(" + mechs + ") x (" + fmts + "), <DRM_QUILLET,DRF_UNKNOWN>";
  auto check = [&] {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (512l << 20);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    DRAGITEM item{};
    item.hstrRMF = DrgAddStrHandle(text.c_str());
    const bool right =
        DrgVerifyRMF(&item, "m9999", "f0") && DrgVerifyRMF(&item, "DRM_QUILLET", nullptr) &&
        DrgVerifyRMF(&item, nullptr, "f9999") && !DrgVerifyRMF(&item, "m10000", nullptr) &&
        !DrgVerifyRMF(&item, "DRM_QUILLET", "f1");
    std::_Exit(right ? 0 : 1);
  };
  EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
#endif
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
