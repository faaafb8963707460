#include "scene/mesh_allocator.h"

#include <cstdint>
#include <sys/mman.h>

namespace kerovan::detail {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
size_t roundUp(size_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}
} // namespace

void* allocateMapped(size_t bytes) {
  const size_t size = roundUp(bytes);
  // Over-map by one huge page, then cut the mapping down to an aligned run of whole huge pages.
  char* raw = static_cast<char*>(
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (raw == MAP_FAILED) throw std::bad_alloc();
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) &
                                          ~(kHugePage - 1));
  if (aligned > raw) munmap(raw, static_cast<size_t>(aligned - raw));
  char* tail = aligned + size;
  const size_t tailBytes = static_cast<size_t>(raw + size + kHugePage - tail);
  if (tailBytes > 0) munmap(tail, tailBytes);
  madvise(aligned, size, MADV_HUGEPAGE);
  return aligned;
}

void releaseMapped(void* p, size_t bytes) {
  munmap(p, roundUp(bytes));
}

} // namespace kerovan::detail
