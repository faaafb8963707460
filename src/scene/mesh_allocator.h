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
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <vector>

namespace kerovan {

namespace detail {
constexpr size_t kMappedBlockBytes = size_t(2) << 20;
void* allocateMapped(size_t bytes);
void releaseMapped(void* p, size_t bytes);
} // namespace detail

// Tag of an element that the array is to leave as its memory came (uninitializedArray).
struct LeftAsAllocated {};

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

  // Constructing from the tag writes nothing; every other construction is the usual one.
  template <typename U> void construct(U*, LeftAsAllocated) noexcept {}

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

namespace detail {
// A counting iterator whose elements are the tag: an array built from a range of them writes
// nothing into its storage.
struct LeftAsAllocatedIterator {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = LeftAsAllocated;
  using difference_type = std::ptrdiff_t;
  using pointer = const LeftAsAllocated*;
  using reference = LeftAsAllocated;
  size_t i = 0;
  LeftAsAllocated operator*() const { return {}; }
  LeftAsAllocated operator[](difference_type) const { return {}; }
  LeftAsAllocatedIterator& operator++() { return ++i, *this; }
  LeftAsAllocatedIterator operator++(int) { return {i++}; }
  LeftAsAllocatedIterator& operator--() { return --i, *this; }
  LeftAsAllocatedIterator operator--(int) { return {i--}; }
  LeftAsAllocatedIterator& operator+=(difference_type d) { return i += size_t(d), *this; }
  LeftAsAllocatedIterator& operator-=(difference_type d) { return i -= size_t(d), *this; }
  friend LeftAsAllocatedIterator operator+(LeftAsAllocatedIterator a, difference_type d) {
    return a += d;
  }
  friend LeftAsAllocatedIterator operator+(difference_type d, LeftAsAllocatedIterator a) {
    return a += d;
  }
  friend LeftAsAllocatedIterator operator-(LeftAsAllocatedIterator a, difference_type d) {
    return a -= d;
  }
  friend difference_type operator-(LeftAsAllocatedIterator a, LeftAsAllocatedIterator b) {
    return difference_type(a.i) - difference_type(b.i);
  }
  friend auto operator<=>(LeftAsAllocatedIterator, LeftAsAllocatedIterator) = default;
};
} // namespace detail

// A new array of `size` elements that the caller overwrites entirely before reading any: nothing
// is written into it here, so a large array is not zeroed by a single thread first and its pages
// are faulted in by whichever threads fill it. Its contents are unspecified until written.
template <typename T> MeshArray<T> uninitializedArray(size_t size) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  return MeshArray<T>(detail::LeftAsAllocatedIterator{0}, detail::LeftAsAllocatedIterator{size});
}

// A new array of `size` zero bytes. A block of kMappedBlockBytes or more is a fresh anonymous
// mapping, which the kernel hands out zeroed page by page as it is first touched: such an array
// is not written here (the threads that first use it fault it in). Smaller ones are cleared.
template <typename T> MeshArray<T> zeroedArray(size_t size) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  MeshArray<T> a = uninitializedArray<T>(size);
  if (size > 0 && size * sizeof(T) < detail::kMappedBlockBytes)
    std::memset(static_cast<void*>(a.data()), 0, size * sizeof(T));
  return a;
}

} // namespace kerovan
