// How many threads the process may run at once: the CPUs of its affinity mask (what `taskset`
// or a container's cpuset leaves it), not the machine's count, so that work split per thread
// makes as many parts as there are CPUs to run them.
#pragma once

#include <sched.h>

#include <thread>

namespace kerovan {

inline unsigned usableThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return unsigned(count);
  }
  // More CPUs than a cpu_set_t holds, or no mask to read: the machine's count.
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? hw : 1;
}

} // namespace kerovan
