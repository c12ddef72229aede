// Fuzz target: the decoder of the messages another program's drag manager sends over
// the conversation socket (pm/drag/wire.h).
//
// Input: one frame, header and body, as it would arrive. Checked besides memory
// safety: the decoder refuses or yields a message whose strings are within bounds and
// free of NULs and whose flag words hold known bits only; the header alone is refused
// whenever the whole frame's header is; a decoded message encodes again, and that
// frame decodes to the same message (so nothing the decoder lets through is
// something a sender could not have meant).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "pm/drag/wire.h"

namespace {

namespace wire = pm::drag::wire;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_wire: invariant broken: %s\n", what);
    std::abort();
  }
}

void checkString(const std::string& s) {
  require(s.size() <= wire::kMaxString, "strings are bounded");
  require(s.find('\0') == std::string::npos, "strings hold no NUL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> frame(data, size);
  std::string why;
  auto m = wire::decode(frame, &why);
  if (!wire::decodeHeader(frame)) require(!m, "a refused header refuses the frame");
  if (!m) {
    require(!why.empty(), "a refusal says why");
    return 0;
  }
  require(m->items.size() <= wire::kMaxItems, "the item count is bounded");
  require((m->flags & ~wire::kConversationFlags) == 0, "flags hold known bits");
  checkString(m->text);
  for (const auto& it : m->items) {
    for (const auto* s : {&it.type, &it.rmf, &it.containerName, &it.sourceName, &it.targetName})
      checkString(*s);
    require((it.fsControl & ~wire::kControlFlags) == 0, "control flags hold known bits");
    require((it.fsSupportedOps & ~wire::kSupportedOps) == 0, "operations hold known bits");
  }
  auto again = wire::encode(*m);
  require(!again.empty(), "a decoded message encodes");
  auto back = wire::decode(again);
  require(back && *back == *m, "the encoding decodes to the same message");
  return 0;
}
