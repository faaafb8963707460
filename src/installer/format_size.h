// Texts of the installer: sizes for people, and GUIDs in registry form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kerovan::installer {

// `FormatSize`: "1024 bytes", "1.5 KB", "3 MB", "1.25 GB": at most two decimals, trailing zeros
// dropped, each boundary belonging to the smaller unit (exactly 1024 is shown in bytes). Sizes are
// 64-bit, so packages past 2 GB still read right.
std::string FormatSize(int64_t bytes, char decimalSeparator = '.');

// `NewGuidText`: a random (version 4) GUID, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case;
// empty when the system gives no random bytes.
std::string NewGuidText();

// True for text of exactly that form (hexadecimal digits of either case).
bool isGuidText(std::string_view text);

} // namespace kerovan::installer
