#include "failing_allocation.h"

#include "test_support.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

namespace {

std::atomic<long> countdown{0}; // allocations left before the failing one; 0 when disarmed
std::atomic<bool> failed{false};

// Unused in sanitizer builds, which keep their own operator new.
[[maybe_unused]] void* allocate(std::size_t size, std::size_t alignment) {
  // With n = 3, fetch_sub returns 3, 2, then 1, and that third call throws. Threads passing the
  // load together may push the count below zero, but just one sees 1.
  if (countdown.load(std::memory_order_relaxed) > 0 && countdown.fetch_sub(1) == 1) {
    failed = true;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would look like exhaustion below.
  if (size == 0) size = 1;
  // aligned_alloc gets a multiple of the alignment: 100 bytes at 64 become 128.
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

} // namespace

namespace kerovan::test {

FailingAllocation::FailingAllocation(long n) {
  // Cleared before arming, so a failure on another thread right after arming is not wiped.
  failed = false;
  countdown = n;
}

FailingAllocation::~FailingAllocation() {
  countdown = 0;
}

bool FailingAllocation::fired() const {
  return failed;
}

void startSchedulerWorkers() {
  // One task per thread, each holding its thread until all have arrived: the tasks can only all
  // run when every worker is up.
  const int threads = tbb::this_task_arena::max_concurrency();
  std::atomic<int> arrived{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  tbb::parallel_for(
      0, threads, 1,
      [&](int) {
        arrived.fetch_add(1);
        while (arrived.load() < threads && std::chrono::steady_clock::now() < deadline)
          std::this_thread::yield();
      },
      tbb::simple_partitioner());
}

} // namespace kerovan::test

#ifndef KEROVAN_TEST_ASAN
// Every form of the global operator new goes through allocate(); the matching deletes free().
void* operator new(std::size_t size) {
  return allocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size) {
  return allocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
#endif
