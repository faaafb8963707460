// The package builder without its window: a project (an install script on disk) compiled into a
// package, a copy of the builder with the project's files and pictures appended and role 'A'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/payload.h"
#include "installer/script.h"

namespace kerovan::installer {

// The message of a compile refused for its file format ("*.*") or a missing project file.
extern const char* const kWrongFormatMessage;
inline constexpr const char* kCompiledMessage = "Software compiled successful!";

// The kind a wizard picture is stored under, from its extension (compared case-sensitively):
// ".jpg"/".jpeg" "jpg", ".bmp" "bmp", ".wmf"/".emf" "wmf", ".ico" "ico"; nullopt for others.
std::optional<std::string> pictureKind(std::string_view path);

// Reads a project by position, as the builder loads it: an empty destination becomes "~/" and
// gains a final "/", an empty GUID a new one.
std::optional<TInstallScript> loadProject(const std::string& projectFile, std::string& error);

struct CompileResult {
  bool ok = false;
  std::string message;               // the success text or the error
  std::vector<std::string> warnings; // "Error creating icon." when the icon is missing
  std::string package;               // the written package
};

// The builder's Compile: rewrites `projectFile` from `project` (with "Size=" and, when empty,
// "GUID=" filled in), stores the pictures, licence, icon, files and script in `image`, and writes
// the package to `output` (empty: project folder + "/" + product + ".run"). The file entries are
// taken out of `image` again afterwards. Refuses file names that are no plain names or occur
// twice, and more files than a package installs, before writing anything.
CompileResult compileProject(SelfImage& image, TInstallScript& project,
                             const std::string& projectFile, const std::string& output = {});

} // namespace kerovan::installer
