#pragma once
#include <sched.h>
// Threads this process may run on at once: its CPU affinity, not the machine's core count.
inline unsigned usableThreads() {
  cpu_set_t s;
  CPU_ZERO(&s);
  if (sched_getaffinity(0, sizeof s, &s) != 0) return 1;
  const int n = CPU_COUNT(&s);
  return n > 0 ? unsigned(n) : 1u;
}
