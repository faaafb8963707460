#include "installer/xdg.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

#include "installer/files.h"

namespace kerovan::installer {

namespace {

// A relative value counts as unset, as the XDG base directory rules ask, so callers get an
// absolute path or an empty string.
std::string absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? std::string(value) : std::string();
}

// Falls back to the user database when HOME is missing or relative. Trailing slashes go, as
// callers append "/..."; a lone "/" is kept.
std::string homeFolder() {
  std::string home = absoluteVariable("HOME");
  if (home.empty())
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

// XDG_DESKTOP_DIR="$HOME/Desktop" from user-dirs.dirs, or empty.
std::string userDirsDesktop(const std::string& configHome, const std::string& home) {
  // If the file is missing, the loop never runs and the empty result lets the caller use its
  // default.
  std::ifstream in(configHome + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
    // The key must open the line, which also passes over commented-out entries. The first match
    // decides, even if its value is refused.
    if (!line.starts_with(key)) continue;
    const size_t close = line.find('"', key.size());
    if (close == std::string::npos) return {};
    std::string value = line.substr(key.size(), close - key.size());
    // The 5 is the length of "$HOME": with home "/home/u", "$HOME/Desktop" becomes
    // "/home/u/Desktop".
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    return value.starts_with("/") ? value : std::string();
  }
  return {};
}

// Keeps ASCII letters and digits only, so the result fits a file name and a MIME type: "My App 2"
// gives "myapp2". A name with none of these becomes "package" instead of leaving a gap.
std::string slug(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out.empty() ? "package" : out;
}

} // namespace

TXdgDirs TXdgDirs::fromEnvironment() {
  TXdgDirs d;
  d.home = homeFolder();
  d.dataHome = absoluteVariable("XDG_DATA_HOME");
  if (d.dataHome.empty()) d.dataHome = d.home + "/.local/share";
  d.configHome = absoluteVariable("XDG_CONFIG_HOME");
  if (d.configHome.empty()) d.configHome = d.home + "/.config";
  d.cacheHome = absoluteVariable("XDG_CACHE_HOME");
  if (d.cacheHome.empty()) d.cacheHome = d.home + "/.cache";
  d.desktop = absoluteVariable("XDG_DESKTOP_DIR");
  // Needs configHome, so that must be settled first. The order is the variable, the user's own
  // setting, then the usual folder.
  if (d.desktop.empty()) d.desktop = userDirsDesktop(d.configHome, d.home);
  if (d.desktop.empty()) d.desktop = d.home + "/Desktop";
  return d;
}

// Accepts "*." plus 1 to 32 characters (34 less the prefix): "*.abc" gives "abc". "*.tar.gz" is
// refused for its second dot. Empty means that no file type is registered.
std::string formatExtension(std::string_view format) {
  if (!format.starts_with("*.") || format.size() == 2 || format.size() > 34) return {};
  const std::string_view ext = format.substr(2);
  const bool plain = std::all_of(ext.begin(), ext.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '+';
  });
  return plain ? std::string(ext) : std::string();
}

// Only "svg" and "xpm" survive, in any case: "Logo.SVG" gives "svg", while "logo.jpg" or a name
// without a dot gives "png".
std::string iconExtension(std::string_view iconPath) {
  const std::string name = baseName(iconPath);
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "svg" || ext == "xpm" ? ext : "png";
}

TInstallNames installNames(const TInstallScript& script, const TXdgDirs& dirs) {
  TInstallNames n;
  std::string guid;
  for (char c : script.GUID)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      guid += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Product "My App" with GUID "{12AB-34}" gives "myapp-12ab34". The GUID part keeps products
  // apart whose names reduce to the same slug.
  n.id = slug(script.Product) + "-" + guid;
  const std::string applications = dirs.dataHome + "/applications/";
  n.menuEntry = applications + n.id + ".desktop";
  n.uninstallEntry = applications + n.id + "-uninstall.desktop";
  n.desktopEntry = dirs.desktop + "/" + n.id + ".desktop";
  n.autostartEntry = dirs.configHome + "/autostart/" + n.id + ".desktop";
  n.extension = formatExtension(script.Format);
  // Without an extension mimeType and mimeFile stay empty, which tells users of the names that
  // there is no file type.
  if (!n.extension.empty()) {
    n.mimeType = "application/x-" + slug(script.Product) + "-" + slug(n.extension);
    n.mimeFile = dirs.dataHome + "/mime/packages/" + n.id + ".xml";
  }
  n.iconFile = dirs.dataHome + "/icons/" + n.id + "." + iconExtension(script.Icon);
  // Uses the GUID exactly as the script spells it, not the reduced form in id.
  n.record = dirs.dataHome + "/setup-uninstall/" + script.GUID + ".ini";
  return n;
}

// Control characters become spaces, so a value can't end its line and begin another key. The cast
// matters where char is signed: UTF-8 bytes would otherwise be negative and count as control
// characters.
std::string desktopValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      out += ' ';
    else
      out += c;
  }
  return out;
}

// "/opt/a$b" comes out as "/opt/a\$b" within quotes, and "50%" as "50%%".
std::string execArgument(std::string_view argument) {
  // Inside the quotes ", `, $ and \ take a backslash; "%" is doubled to stay a plain character.
  // desktopValue() then escapes every backslash once more for the file's own string rules.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string execProgram(std::string_view program) {
  if (program.find('%') == std::string_view::npos) return execArgument(program);
  return "sh -c " + execArgument("exec \"$0\" \"$@\"") + " " + execArgument(program);
}

std::string xmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    default:
      out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return out;
}

// Name and Exec are always written; the optional keys are left out when empty. e.exec must already
// be quoted with execArgument(), because desktopValue() adds only the file's own escaping.
std::string desktopEntryText(const TDesktopEntry& e) {
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
  out += "Name=" + desktopValue(e.name) + "\n";
  if (!e.comment.empty()) out += "Comment=" + desktopValue(e.comment) + "\n";
  out += "Exec=" + desktopValue(e.exec) + "\n";
  if (!e.path.empty()) out += "Path=" + desktopValue(e.path) + "\n";
  if (!e.icon.empty()) out += "Icon=" + desktopValue(e.icon) + "\n";
  out += "Terminal=false\n";
  // The key holds a list, hence the closing semicolon. A type from installNames() has only
  // letters, digits, "-" and "/", so it needs no escaping.
  if (!e.mimeType.empty()) out += "MimeType=" + e.mimeType + ";\n";
  if (e.hidden) out += "NoDisplay=true\n";
  return out;
}

std::string mimeXmlText(const TInstallNames& names, std::string_view comment,
                        std::string_view icon) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  out += "  <mime-type type=\"" + xmlEscaped(names.mimeType) + "\">\n";
  out += "    <comment>" + xmlEscaped(comment) + "</comment>\n";
  if (!icon.empty()) out += "    <icon name=\"" + xmlEscaped(icon) + "\"/>\n";
  out += "    <glob pattern=\"*." + xmlEscaped(names.extension) + "\"/>\n";
  out += "  </mime-type>\n</mime-info>\n";
  return out;
}

// Each tool runs only if its folder exists, and its outcome is not looked at, so a failed refresh
// doesn't undo an installation. The MIME tool is given the parent of "packages", not that folder
// itself.
void refreshDesktopDatabases(const TXdgDirs& dirs) {
  if (pathExists(dirs.dataHome + "/mime/packages"))
    runTool({"update-mime-database", dirs.dataHome + "/mime"});
  if (pathExists(dirs.dataHome + "/applications"))
    runTool({"update-desktop-database", dirs.dataHome + "/applications"});
}

} // namespace kerovan::installer
