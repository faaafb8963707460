// Out-of-memory on demand: this test program replaces the global operator new, and while a
// FailingAllocation is alive the n-th allocation made through it (from any thread) throws
// std::bad_alloc; the others succeed. Mesh arrays of two megabytes or more are mapped by the mesh
// allocator and never fail here, so tests that use this keep their meshes small.
#pragma once

namespace kerovan::test {

class FailingAllocation {
public:
  explicit FailingAllocation(long n); // n >= 1: the n-th allocation from now fails
  ~FailingAllocation();               // disarms
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // True once the chosen allocation was reached (and failed).
  bool fired() const;
};

} // namespace kerovan::test
