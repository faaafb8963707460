// Allocator of the mesh arrays.
//
// Fresh memory is expensive when it is faulted in 4 KiB page by 4 KiB page (a trap per page; on
// virtual machines this alone can dominate reading or subdividing a large mesh). Blocks of two
// megabytes or more are therefore mapped aligned to 2 MiB and marked for transparent huge pages,
// which cuts the faults by a factor of 512. Smaller blocks come from the ordinary heap.
// Stateless: arrays move and swap freely.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace kerovan {

namespace detail {
constexpr size_t kMappedBlockBytes = size_t(2) << 20;
void* allocateMapped(size_t bytes);
void releaseMapped(void* p, size_t bytes);
} // namespace detail

template <typename T> struct MeshAllocator {
  using value_type = T;

  MeshAllocator() noexcept = default;
  template <typename U> MeshAllocator(const MeshAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (bytes >= detail::kMappedBlockBytes) return static_cast<T*>(detail::allocateMapped(bytes));
    return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
  }
  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes >= detail::kMappedBlockBytes)
      detail::releaseMapped(p, bytes);
    else
      ::operator delete(p, std::align_val_t(alignof(T)));
  }

  template <typename U> bool operator==(const MeshAllocator<U>&) const noexcept { return true; }
};

// The array type of every per-vertex and per-corner mesh array.
template <typename T> using MeshArray = std::vector<T, MeshAllocator<T>>;

// A new array of `size` elements: the first ones copied from `a`, value-initialised past its end.
// The same contents as a.resize(size), without touching `a`.
template <typename T> MeshArray<T> resizedCopy(const MeshArray<T>& a, size_t size) {
  MeshArray<T> out;
  out.reserve(size);
  out.insert(out.end(), a.begin(), a.begin() + static_cast<ptrdiff_t>(std::min(a.size(), size)));
  out.resize(size);
  return out;
}

} // namespace kerovan
