// Where an installation shows itself on a freedesktop desktop, and the texts it writes there:
// desktop entries (menu, desktop, autostart, the uninstall entry), the shared-mime-info type of the
// file format, the icon and the uninstall record.
#pragma once

#include <string>
#include <string_view>

#include "installer/script.h"

namespace kerovan::installer {

struct TXdgDirs {
  std::string home, dataHome, configHome, cacheHome, desktop;
  // From HOME and the XDG_* variables (relative values are ignored, as the base-directory rules
  // say); the desktop folder from XDG_DESKTOP_DIR, else user-dirs.dirs, else HOME/Desktop.
  static TXdgDirs fromEnvironment();
};

// Every file an installation adds outside its own folder. All names derive from the product and
// the GUID, so the uninstaller finds them again from its copy of the script.
struct TInstallNames {
  std::string id;             // desktop file id: product in lower-case letters and digits, GUID
  std::string menuEntry;      // dataHome/applications/ID.desktop
  std::string uninstallEntry; // dataHome/applications/ID-uninstall.desktop
  std::string desktopEntry;   // desktop/ID.desktop
  std::string autostartEntry; // configHome/autostart/ID.desktop
  std::string mimeFile;       // dataHome/mime/packages/ID.xml
  std::string mimeType;       // application/x-PRODUCT-EXTENSION, empty without a file type
  std::string extension;      // of the file type, without "*."; empty without one
  std::string iconFile;       // dataHome/icons/ID + the icon's extension
  std::string record;         // dataHome/setup-uninstall/GUID.ini
};

// The file type's extension: "*.met" gives "met". Empty for none ("", "*.*") and for anything but
// "*." followed by letters, digits, "_", "-" or "+".
std::string formatExtension(std::string_view format);

// The icon's file extension ("png", "svg", "xpm"), taken from the script's icon path.
std::string iconExtension(std::string_view iconPath);

TInstallNames installNames(const TInstallScript& script, const TXdgDirs& dirs);

// A value for a desktop entry: escapes "\" and turns control characters into spaces.
std::string desktopValue(std::string_view text);
// One argument of an Exec line, always quoted, with its reserved characters escaped.
std::string execArgument(std::string_view argument);
// The start of an Exec line that runs `program`: its quoted path, or, for a path holding a "%",
// the path handed to sh. Launchers look for an Exec line's program before they undo its "%%", so
// they would look for a file that does not exist and refuse the whole entry.
std::string execProgram(std::string_view program);
std::string xmlEscaped(std::string_view text);

struct TDesktopEntry {
  std::string name, comment, exec, path, icon, mimeType;
  bool hidden = false;
};
std::string desktopEntryText(const TDesktopEntry& entry);
// `icon`: the icon name files of the type show, empty for the desktop's generic one.
std::string mimeXmlText(const TInstallNames& names, std::string_view comment,
                        std::string_view icon = {});

// Brings the desktop's caches up to date after entries or types changed; quietly does nothing
// where update-mime-database or update-desktop-database is not installed.
void refreshDesktopDatabases(const TXdgDirs& dirs);

} // namespace kerovan::installer
