// The install script: the project of the builder and the instructions of the package, one item a
// line, lines ended by CR LF, in a fixed order:
//
//   Project= Folder= Product= Version= Manuf= CountFiles=N, N path lines (no key), ShortCut=,
//   start=0|1, desktop=0|1, startup=0|1, Icon=, ImageSetup=, ImageSmall=, License=, Destination=,
//   Size=, GUID=, Format=
//
// The builder reads a script back by position; packages read it by key.
#pragma once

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

// Splits text into lines at LF, dropping one CR before each.
std::vector<std::string_view> scriptLines(std::string_view text);

} // namespace kerovan::installer
