// Container order: small arrays from operator new, large ones in a mapping that
// mremap grows.
#include "pm/controls/record_order.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace pm::controls {
namespace {

// From this size on (in bytes) the array has a mapping of its own.
constexpr size_t kMapFrom = 1 << 20;
constexpr size_t kPage = 4096;

size_t pagesFor(size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

}  // namespace

void RecordOrder::grow(size_t capacity) {
  const size_t bytes = capacity * sizeof *data_;
  if (bytes < kMapFrom) {
    auto* data = static_cast<PMINIRECORDCORE*>(::operator new(bytes));
    if (size_) std::memcpy(data, data_, size_ * sizeof *data_);
    ::operator delete(data_);
    data_ = data;
  } else if (mapped_) {
    void* p = mremap(data_, pagesFor(capacity_ * sizeof *data_), pagesFor(bytes), MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<PMINIRECORDCORE*>(p);
  } else {
    void* p =
        mmap(nullptr, pagesFor(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only advice, as for the record slabs: fewer page faults as the array fills.
    madvise(p, pagesFor(bytes), MADV_HUGEPAGE);
#endif
    if (size_) std::memcpy(p, data_, size_ * sizeof *data_);
    ::operator delete(data_);
    data_ = static_cast<PMINIRECORDCORE*>(p);
    mapped_ = true;
  }
  capacity_ = capacity;
}

void RecordOrder::insertGap(size_t at, size_t n) {
  if (size_ + n > capacity_) grow(std::max({size_ + n, 2 * capacity_, size_t{16}}));
  if (at < size_) std::memmove(data_ + at + n, data_ + at, (size_ - at) * sizeof *data_);
  size_ += n;
}

void RecordOrder::expect(size_t count) {
  if (count > capacity_ && count * sizeof *data_ >= kMapFrom) grow(count);
}

void RecordOrder::release() {
  if (mapped_)
    munmap(data_, pagesFor(capacity_ * sizeof *data_));
  else
    ::operator delete(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

}  // namespace pm::controls
