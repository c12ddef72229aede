// The program's allocations: each malloc of the program is tagged with the calling
// function's name whatever headers come after vorlante.h, and a system header's own
// call of malloc stays the C library's. This file reads vorlante.h first on purpose.
#include "vorlante.h"

#include <gtest/gtest.h>
#include <malloc.h>                // declares malloc once more
#include <ext/malloc_allocator.h>  // calls std::malloc in its own code

namespace {

void* AllocateHere() { return malloc(16); }

TEST(Allocation, TaggedWithTheCallerWhateverTheOrderOfIncludes) {
  PmFaultSet("malloc:AllocateHere", 1, 0);
  EXPECT_EQ(AllocateHere(), nullptr);
  void* p = AllocateHere();
  EXPECT_NE(p, nullptr);
  free(p);

  PmFaultSet("malloc:allocate", 0, 0);  // the allocator's function, were its call mapped
  __gnu_cxx::malloc_allocator<int> a;
  int* q = a.allocate(4);
  EXPECT_NE(q, nullptr);
  a.deallocate(q, 4);
  PmFaultClear();
}

}  // namespace
