/*
 * Formats integers and floats as text without a terminator, returning the end of what was written.
 * Most floats take an integer-only path that splits the exact binary value into a whole part and
 * ten rounded decimals; nan, infinities and very large values go through std::to_chars.
 */
#include "io/number_format.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace kerovan {

namespace {

constexpr uint64_t kScale = 10000000000ull; // 10^10

// Ten digits of q (< 10^10), zero-padded.
char* tenDigits(char* out, uint64_t q) {
  for (int i = 9; i >= 0; --i) {
    out[i] = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  return out + 10;
}

// The longest result is 51 characters, so the caller must leave 64 bytes at out.
char* fallback(char* out, float value) {
  const auto r =
      std::to_chars(out, out + 64, static_cast<double>(value), std::chars_format::fixed, 10);
  return r.ptr;
}

} // namespace

char* formatInt(char* out, int64_t value) {
  return std::to_chars(out, out + 24, value).ptr;
}

char* formatFixed10(char* out, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t exponentBits = (bits >> 23) & 0xFF;
  if (exponentBits == 0xFF) return fallback(out, value); // nan, inf
  // |value| = mantissa * 2^exponent exactly.
  uint64_t mantissa = bits & 0x7FFFFF;
  int exponent;
  if (exponentBits == 0) {
    exponent = -149;
  } else {
    mantissa |= 0x800000;
    // Removes the exponent bias of 127 and the 23 fraction bits: 0.5 has exponent bits 126, giving
    // 2^23 * 2^-24.
    exponent = static_cast<int>(exponentBits) - 150;
  }
  if (exponent > 39) return fallback(out, value); // integer part past 64 bits

  uint64_t integer, q;
  if (exponent >= 0) {
    integer = mantissa << exponent;
    q = 0;
  } else {
    const int shift = -exponent;
    // Shifting a 64-bit value by 64 or more is undefined, hence the separate case for tiny values.
    integer = shift >= 64 ? 0 : mantissa >> shift;
    const uint64_t fraction = shift >= 64 ? mantissa : mantissa & ((uint64_t(1) << shift) - 1);
    if (shift > 62) {
      q = 0; // fraction * 10^10 < 2^58 <= half of 2^shift: rounds to zero
    } else {
      // Round fraction * 10^10 / 2^shift to the nearest integer, ties to even.
      const uint64_t scaled = fraction * kScale; // < 2^24 * 2^34
      q = scaled >> shift;
      const uint64_t rest = scaled & ((uint64_t(1) << shift) - 1);
      const uint64_t half = uint64_t(1) << (shift - 1);
      // 2^-11 scales to 4882812.5, a tie, and stays at the even 4882812, printed as 0.0004882812.
      if (rest > half || (rest == half && (q & 1))) ++q;
      if (q == kScale) ++integer, q = 0;
    }
  }
  // Taken from the sign bit, so negative zero keeps its minus.
  if (bits >> 31) *out++ = '-';
  out = std::to_chars(out, out + 24, integer).ptr;
  *out++ = '.';
  return tenDigits(out, q);
}

} // namespace kerovan
