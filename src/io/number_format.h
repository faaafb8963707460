// Number formatting for the model writers.
#pragma once

#include <cstdint>

namespace kerovan {

// Writes `value` as "%.10f" would (fixed notation, ten decimals, round half to even on the exact
// binary value, "-" for a set sign bit, "nan"/"inf" as glibc writes them) at `out` and returns the
// end. At most 64 characters.
char* formatFixed10(char* out, float value);

// Writes a decimal integer; returns the end.
char* formatInt(char* out, int64_t value);

} // namespace kerovan
