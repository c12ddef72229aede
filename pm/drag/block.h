// Owner of the zero-filled C blocks that drag records and transfer arrays live in:
// programs see these blocks as plain structures, so they are allocated with calloc
// and released with free, never with new/delete.
#pragma once

#include <cstdlib>
#include <memory>

namespace pm::drag {

struct FreeBlock {
  void operator()(void* p) const { std::free(p); }
};

using Block = std::unique_ptr<void, FreeBlock>;

}  // namespace pm::drag
