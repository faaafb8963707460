/*
 * Turns byte counts into short readable texts, and creates and checks braced GUID texts, in three
 * functions that share no state.
 */
#include "installer/format_size.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <sys/random.h>

namespace kerovan::installer {

// Values up to 1024, negative ones included, keep the unit "bytes". 1536 is above kKB, so it is
// divided by 1024, hundredths becomes 150 and the text is "1.5 KB".
std::string FormatSize(int64_t bytes, char decimalSeparator) {
  constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
  int64_t unit = 1;
  const char* name = "bytes";
  if (bytes > kGB) {
    unit = kGB, name = "GB";
  } else if (bytes > kMB) {
    unit = kMB, name = "MB";
  } else if (bytes > kKB) {
    unit = kKB, name = "KB";
  }
  // Hundredths, rounded half away from zero, then printed without trailing zeros.
  const long long hundredths = std::llround(static_cast<double>(bytes) / double(unit) * 100.0);
  const long long magnitude = hundredths < 0 ? -hundredths : hundredths;
  std::string text = hundredths < 0 ? "-" : "";
  text += std::to_string(magnitude / 100);
  const long long fraction = magnitude % 100;
  if (fraction != 0) {
    text += decimalSeparator;
    // The tens digit is written even when it is 0: hundredths 105 leaves fraction 5 and gives
    // "1.05", while 150 leaves 50 and gives "1.5".
    text += char('0' + fraction / 10);
    if (fraction % 10 != 0) text += char('0' + fraction % 10);
  }
  return text + " " + name;
}

std::string NewGuidText() {
  std::array<unsigned char, 16> b{};
  if (getrandom(b.data(), b.size(), 0) != static_cast<ssize_t>(b.size())) return {};
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // the RFC 4122 variant
  // Room for the 38 characters of the GUID text and the closing zero.
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

bool isGuidText(std::string_view text) {
  // A dot stands for one hexadecimal digit; the braces and hyphens must match themselves.
  constexpr std::string_view shape = "{........-....-....-....-............}";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    if (shape[i] != '.') {
      if (c != shape[i]) return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

} // namespace kerovan::installer
