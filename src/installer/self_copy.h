// A package started from a read-only medium runs from a copy in the user's cache folder instead
// (CACHE/NAME/NAME), so that everything it does beside its own file has a writable place.
#pragma once

#include <optional>
#include <string>

namespace kerovan::installer {

// True when `path` lies on a file system mounted read-only.
bool onReadOnlyMedium(const std::string& path);

// The copy of the program file `self` under `cacheHome`: made (executable) when missing or when
// it differs from `self`, left as it is when it holds the same bytes. nullopt with `error` when it
// cannot be made.
std::optional<std::string> cacheCopy(const std::string& self, const std::string& cacheHome,
                                     std::string& error);

} // namespace kerovan::installer
