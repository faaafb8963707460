// The one way a fuzz target reports a broken property: the target's name and what broke, then an
// abort the fuzzer records as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kerovan::fuzz {

inline void check(bool condition, const char* target, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

} // namespace kerovan::fuzz
