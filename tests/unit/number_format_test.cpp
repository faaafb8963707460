/*
 * Compares formatFixed10 with printf's "%.10f" as the reference, string against string, over
 * chosen edge values, random bit patterns and small multiples of a power of two. Comparing text
 * also tells -0 from 0 and lets NaN be checked.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "io/number_format.h"

using namespace kerovan;

namespace {
std::string ours(float v) {
  // The longest finite result takes 51 characters: a sign, 39 integer digits, the point and ten
  // decimals.
  char buffer[80];
  return std::string(buffer, formatFixed10(buffer, v));
}
std::string printf10(float v) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%.10f", static_cast<double>(v));
  return buffer;
}
} // namespace

TEST(NumberFormat, MatchesPrintfOnEdgeValues) {
  const float values[] = {0.0f,
                          -0.0f,
                          1.0f,
                          -1.0f,
                          0.5f,
                          1e-10f,
                          5e-11f,
                          -5e-11f,
                          1.5e-10f,
                          0.00000000005f,
                          0.99999999995f,
                          0.999999999f,
                          123456.789f,
                          3.4e38f,
                          -3.4e38f,
                          1.17549435e-38f,
                          1e-45f,
                          16777216.0f,
                          1099511627776.0f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          0.1f,
                          0.2f,
                          0.3f,
                          2.5f};
  for (float v : values) EXPECT_EQ(ours(v), printf10(v)) << v;
}

TEST(NumberFormat, MatchesPrintfOnRandomBitPatterns) {
  // The fixed seed gives the same values on every run, so a reported bit pattern can be
  // reproduced.
  std::mt19937 rng(12345);
  for (int i = 0; i < 500000; ++i) {
    float v = std::bit_cast<float>(static_cast<uint32_t>(rng()));
    // Zero, infinity and NaN have no usable exponent for ilogb below.
    if (!std::isfinite(v) || v == 0) continue;
    // Every other value is moved to within 2^-20 .. 2^20, where model coordinates live.
    if (i % 2 == 0) v = std::ldexp(v, -std::ilogb(v) + static_cast<int>(rng() % 40) - 20);
    ASSERT_EQ(ours(v), printf10(v)) << std::bit_cast<uint32_t>(v);
  }
}

TEST(NumberFormat, TiesRoundToEven) {
  // Multiples of 2^-11 have exact decimal expansions; these sit exactly half-way at ten digits.
  for (uint32_t k = 0; k < 4096; ++k) {
    // k fits in 12 bits, so the scaling is exact.
    const float v = std::ldexp(static_cast<float>(k), -34);
    ASSERT_EQ(ours(v), printf10(v)) << k;
  }
}
