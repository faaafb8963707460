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

// Launches every worker thread of the task scheduler and returns once each one has run a task
// (or after a few seconds). The scheduler launches its workers lazily, a few at a time, while
// parallel work is under way, and a new worker allocates its own state through operator new on
// its own thread, outside every task: a failure there ends the process whatever the code that
// asked for the work does. Tests that fail allocations made by parallel code call this first, so
// that the failures land in that code and not in the scheduler's start-up.
void startSchedulerWorkers();

} // namespace kerovan::test
