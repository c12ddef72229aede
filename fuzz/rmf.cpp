// Fuzz target: the mechanism-and-format check of a drag item (DrgVerifyRMF).
//
// Input: the item's RMF text, then optionally a NUL and the mechanism asked for, then
// optionally a NUL and the format asked for (up to a further NUL); a part that is
// absent is asked as NULL ("any"). The text is also parsed straight from the
// fuzzer's buffer, which has no terminator, so that a read past its end is caught.
// Checked besides memory safety: a text is well formed exactly when it offers some
// pair; every name the parser yields is non-empty, without blanks or punctuation,
// inside the text; an offered pair is also offered with either half left open; a
// refused text sets PMERR_INVALID_RMF; where the pairs are few enough to list, the
// listed pairs agree with the check. Run with a tight allocation limit, since a short
// text can name millions of pairs and the check must not build them. String handles
// are a session's, so the target opens a headless one before the first input.
#include "pm/drag/rmf.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pm/pm.h"

namespace {

namespace rmf = pm::drag::rmf;

// Above this many pairs the target does not list them.
constexpr size_t kMaxPairs = 4096;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_rmf: invariant broken: %s\n", what);
    std::abort();
  }
}

bool verify(HSTR handle, const char* mech, const char* fmt) {
  DRAGITEM item{};
  item.hstrRMF = handle;
  return DrgVerifyRMF(&item, mech, fmt) != FALSE;
}

bool isNameByte(char c) {
  return std::string_view(" \t\n\v\f\r<>(),").find(c) == std::string_view::npos;
}

// How many pairs the entries offer, or kMaxPairs + 1 when more.
size_t pairCount(const std::vector<rmf::Entry>& entries) {
  size_t n = 0;
  for (const auto& e : entries) {
    n += e.mechanisms.size() * e.formats.size();
    if (n > kMaxPairs) return kMaxPairs + 1;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("PM_DISPLAY", "headless", 1);
  require(WinInitialize(0) != NULLHANDLE, "a headless session opens");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The raw bytes, without a terminator.
  if (const auto raw = rmf::parseEntries(input)) {
    require(!raw->empty(), "a well-formed text has an entry");
    for (const auto& e : *raw) {
      require(!e.mechanisms.empty() && !e.formats.empty(), "an entry offers a pair");
      for (const auto* names : {&e.mechanisms, &e.formats}) {
        for (std::string_view name : *names) {
          require(!name.empty(), "names are not empty");
          require(name.data() >= input.data() && name.data() + name.size() <= input.data() + size,
                  "names lie inside the text");
          for (char c : name) require(isNameByte(c), "names hold no blank or punctuation");
        }
      }
    }
  }

  // The same through a string handle, as a drop target asks.
  const size_t cut1 = input.find('\0');
  const std::string text(input.substr(0, cut1));
  std::optional<std::string> mech, fmt;
  if (cut1 != std::string_view::npos) {
    std::string_view rest = input.substr(cut1 + 1);
    const size_t cut2 = rest.find('\0');
    mech = std::string(rest.substr(0, cut2));
    if (cut2 != std::string_view::npos) {
      rest.remove_prefix(cut2 + 1);
      fmt = std::string(rest.substr(0, rest.find('\0')));
    }
  }

  HSTR handle = DrgAddStrHandle(text.c_str());
  require(handle != 0, "DrgAddStrHandle takes any text");
  const auto entries = rmf::parseEntries(text);

  WinGetLastError(0);
  require(verify(handle, nullptr, nullptr) == entries.has_value(),
          "well formed exactly when something is offered");
  if (!entries)
    require(ERRORIDERROR(WinGetLastError(0)) == PMERR_INVALID_RMF, "refusal sets its error");

  const char* m = mech ? mech->c_str() : nullptr;
  const char* f = fmt ? fmt->c_str() : nullptr;
  const bool offered = verify(handle, m, f);
  if (offered) {
    require(verify(handle, m, nullptr), "an offered pair is offered for any format");
    require(verify(handle, nullptr, f), "an offered pair is offered for any mechanism");
  }

  // Where the pairs are few enough to list, the list agrees with the check: the pair
  // asked for is in it exactly when offered, and its first pairs are offered.
  if (entries && pairCount(*entries) <= kMaxPairs) {
    const auto pairs = rmf::parse(text);
    require(pairs.has_value(), "the pairs of a well-formed text");
    require(rmf::offers(*pairs, mech, fmt) == offered, "the list agrees with the check");
    size_t checked = 0;
    for (const auto& [pm_, pf] : *pairs) {
      if (++checked > 64) break;
      require(verify(handle, std::string(pm_).c_str(), std::string(pf).c_str()),
              "every listed pair is offered");
    }
  }

  require(DrgDeleteStrHandle(handle) != FALSE, "the handle is deleted");
  return 0;
}
