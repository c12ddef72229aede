// Pages made ahead on the page maker's thread while their owner writes to them.
#include "pm/base/page_maker.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kPage = 4096;

TEST(PageMaker, WhatTheOwnerWritesStaysAndTheRestReadsAsZero) {
  constexpr size_t kBytes = 48 << 20;
  auto* mem = static_cast<char*>(
      mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(mem, MAP_FAILED);
  madvise(mem, kBytes, MADV_HUGEPAGE);
  pm::base::pages::makeAhead(mem + 1, kBytes - 1);
  // A second request for a part of it, withdrawn at once: the rest stays asked for.
  pm::base::pages::makeAhead(mem + kBytes / 2, kBytes / 4);
  pm::base::pages::forget(mem + kBytes / 2 + kPage, kPage);
  // The owner fills every other page from the start while the pages are being made.
  for (size_t at = 0; at < kBytes; at += 2 * kPage) {
    const uint64_t mark = at | 1;
    std::memcpy(mem + at, &mark, sizeof mark);
  }
  pm::base::pages::forget(mem, kBytes);
  size_t wrong = 0;
  for (size_t at = 0; at < kBytes; at += kPage) {
    uint64_t got = 0;
    std::memcpy(&got, mem + at, sizeof got);
    const uint64_t want = at % (2 * kPage) == 0 ? (at | 1) : 0;
    if (got != want || mem[at + kPage - 1] != 0) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  munmap(mem, kBytes);
}

}  // namespace
