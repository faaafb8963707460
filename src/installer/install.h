// Installing a package and removing an installation, without any window: the wizard and the
// silent mode both run these and show or print what they return.
//
// An installation writes the payload files into one folder, an uninstaller beside them
// ("Uninstall0": the package less its file entries, role 'U'), and outside that folder only the
// files of TInstallNames: desktop entries, the icon, the file type and the uninstall record.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/payload.h"
#include "installer/script.h"
#include "installer/xdg.h"

namespace kerovan::installer {

// File numbers a package can install: 0 to 64.
inline constexpr int kMaxPackageFiles = 65;
inline constexpr const char* kUninstallerName = "Uninstall0";

// What the wizard and the silent installer read from a package.
struct TPackageInfo {
  TInstallScript script; // read by key
  std::string licence;   // empty when the package has none
};

// The script (entry "scriptFile0") and the licence of a package; nullopt with a message when the
// package holds no script.
std::optional<TPackageInfo> readPackage(const SelfImage& image, std::string& error);

// The folder a destination text names: "~" and "~/..." are under the home folder, other relative
// texts under `base`; "." and ".." are resolved and the result ends in "/". Empty when the text
// holds a control character or resolves to the root.
std::string resolveDestination(std::string_view text, const std::string& home,
                               const std::string& base);

// Why a package of this script and these payload file names could not be installed, as far as
// the script alone decides (the shortcuts' and the file type's program must be among the files);
// empty when nothing stands in the way. The builder refuses such a project before writing it.
std::string shortcutProgramFault(const TInstallScript& script,
                                 const std::vector<std::string>& fileNames);

// The disk space an installation of this package needs, as the wizard shows it and the install
// checks it: the size of the package file, markers included, which bounds the payload files and
// the uninstaller written beside them.
uint64_t requiredSpace(const SelfImage& image);

struct InstallEvents {
  // Asked once, before anything is written, when files of the package's names already stand in
  // the destination; false stops the installation. Unset: they are replaced.
  std::function<bool(const std::vector<std::string>& existing)> mayReplace;
  // After each payload file: files written so far, their number, the path just written.
  std::function<void(int done, int count, const std::string& path)> fileWritten;
};

struct InstallResult {
  bool ok = false;
  std::string message;            // the error when !ok
  std::string folder;             // the installation folder, ending in "/"
  std::string program;            // the installed program the shortcuts open, empty without one
  std::vector<std::string> notes; // what was left out, and why
};

// Installs into `destination` (already resolved, ending in "/"). Every check that can refuse the
// package (file names, script agreement, GUID, free space, files in the way) runs before the
// first byte is written.
InstallResult installPackage(const SelfImage& image, const TPackageInfo& package,
                             const std::string& destination, const TXdgDirs& dirs,
                             const InstallEvents& events = {});

struct UninstallResult {
  bool ok = false;
  std::string message;                 // "Uninstall Successful." or the error
  std::vector<std::string> notDeleted; // "PATH not deleted." for each file that stayed
};

// Removes the installation of the uninstaller at `uninstallerPath`: the files its script lists
// (in its own folder, numbers 0 to 64 only), the desktop entries, icon, file type and record, the
// uninstaller itself, and the folder when nothing else is left in it.
UninstallResult uninstallPackage(const TPackageInfo& package, const std::string& uninstallerPath,
                                 const TXdgDirs& dirs);

} // namespace kerovan::installer
