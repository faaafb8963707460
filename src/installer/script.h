// The install script: the project of the builder and the instructions of the package, one item a
// line, lines ended by CR LF, in a fixed order:
//
//   Project= Folder= Product= Version= Manuf= CountFiles=N, N path lines (no key), ShortCut=,
//   start=0|1, desktop=0|1, startup=0|1, Icon=, ImageSetup=, ImageSmall=, License=, Destination=,
//   Size=, GUID=, Format=
//
// The builder reads a script back by position; packages read it by key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kerovan::installer {

struct TInstallScript {
  std::string Project, Folder, Product, Version, Manuf;
  std::vector<std::string> Files; // full paths on the builder's machine, in entry order
  std::string ShortCut;
  bool Start = false, Desktop = false, Startup = false;
  std::string Icon, ImageSetup, ImageSmall, License, Destination, Size, GUID, Format;
  friend bool operator==(const TInstallScript&, const TInstallScript&) = default;
};

std::string writeScript(const TInstallScript& script);

// Line i of the script gives item i, its first characters (as many as the key of that position
// has) cut off unseen. Missing lines give empty items; a "CountFiles=" that is no number counts 0.
TInstallScript readScriptByPosition(std::string_view text);

// Each line is compared with each key over the key's length, case-sensitively, and the rest of the
// line is the value; "start=1", "desktop=1", "startup=1" count as whole lines. The N lines after
// "CountFiles=" N are the file list and are never taken for keys, so a path that happens to begin
// like a key changes nothing. A later line of the same key wins.
TInstallScript readScriptByKey(std::string_view text);

// Scripts, names and licences come from the builder's machine as 8-bit text, most often in the
// Windows Western code page; desktop entries, MIME XML and the windows want UTF-8. Text that is
// already valid UTF-8 is kept as it is; any other is read as Windows-1252 (Latin-1 with printable
// characters in 0x80..0x9F), its five unassigned bytes becoming U+FFFD.
bool isValidUtf8(std::string_view text);
std::string eightBitToUtf8(std::string_view text);
// One Windows-1252 byte as UTF-8.
std::string windows1252Char(unsigned char byte);
// A Unicode code point as UTF-8; U+FFFD for surrogates and values beyond U+10FFFF.
std::string utf8Char(uint32_t codePoint);

// Splits text into lines at LF, dropping one CR before each.
std::vector<std::string_view> scriptLines(std::string_view text);

} // namespace kerovan::installer
