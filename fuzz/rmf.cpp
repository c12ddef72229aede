// Fuzz target: the mechanism-and-format check of a drag item (DrgVerifyRMF).
//
// Input: the item's RMF text, then optionally a NUL and the mechanism asked for, then
// optionally a NUL and the format asked for; a part that is absent is asked as NULL
// ("any"). The text is also parsed straight from the fuzzer's buffer, which has no
// terminator, so that a read past its end is caught. Checked besides memory safety:
// a text is well formed exactly when it offers some pair; every pair the parser
// yields is a non-empty name without blanks or punctuation inside the text and is
// offered by DrgVerifyRMF; an offered pair is also offered with either half left
// open; a refused text sets PMERR_INVALID_RMF.
#include "pm/drag/rmf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "pm/pm.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_rmf: invariant broken: %s\n", what);
    std::abort();
  }
}

bool verify(HSTR rmf, const char* mech, const char* fmt) {
  DRAGITEM item{};
  item.hstrRMF = rmf;
  return DrgVerifyRMF(&item, mech, fmt) != FALSE;
}

bool isNameByte(char c) {
  return std::string_view(" \t\n\v\f\r<>(),").find(c) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The raw bytes, without a terminator.
  const auto rawPairs = pm::drag::rmf::parse(input);
  if (rawPairs) {
    require(!rawPairs->empty(), "a well-formed text offers at least one pair");
    for (const auto& [m, f] : *rawPairs) {
      for (std::string_view name : {m, f}) {
        require(!name.empty(), "names are not empty");
        require(name.data() >= input.data() && name.data() + name.size() <= input.data() + size,
                "names lie inside the text");
        for (char c : name) require(isNameByte(c), "names hold no blank or punctuation");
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
    if (cut2 != std::string_view::npos) fmt = std::string(rest.substr(cut2 + 1));
  }

  HSTR rmf = DrgAddStrHandle(text.c_str());
  require(rmf != 0, "DrgAddStrHandle takes any text");
  const auto pairs = pm::drag::rmf::parse(text);

  WinGetLastError(0);
  const bool any = verify(rmf, nullptr, nullptr);
  require(any == (pairs.has_value()), "well formed exactly when something is offered");
  if (!pairs)
    require(ERRORIDERROR(WinGetLastError(0)) == PMERR_INVALID_RMF, "refusal sets its error");

  const char* m = mech ? mech->c_str() : nullptr;
  const char* f = fmt ? fmt->c_str() : nullptr;
  if (verify(rmf, m, f)) {
    require(verify(rmf, m, nullptr), "an offered pair is offered for any format");
    require(verify(rmf, nullptr, f), "an offered pair is offered for any mechanism");
  }

  // Every pair offered is found again, up to a bound that keeps one input fast.
  if (pairs) {
    size_t checked = 0;
    for (const auto& [pm_, pf] : *pairs) {
      if (++checked > 64) break;
      require(verify(rmf, std::string(pm_).c_str(), std::string(pf).c_str()),
              "every parsed pair is offered");
    }
  }

  require(DrgDeleteStrHandle(rmf) != FALSE, "the handle is deleted");
  return 0;
}
