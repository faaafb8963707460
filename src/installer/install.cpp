#include "installer/install.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "installer/format_size.h"

namespace kerovan::installer {

namespace {

// `content` points into the entries of the image being installed, so that image must outlive the
// plan and must not gain or lose entries meanwhile.
struct PlannedFile {
  std::string name;
  const PayloadEntry* content = nullptr;
};

std::string numbered(const char* name, int n) {
  return name + std::to_string(n);
}

// At least one digit must follow the prefix: YOURFILENAME3 matches through the first prefix and
// YOURFILE3 through the second. A bare YOURFILE or YOURFILE3A is no file entry, so it stays in the
// uninstaller.
bool isFileEntryTag(std::string_view tag) {
  for (std::string_view prefix : {"YOURFILENAME", "YOURFILE"}) {
    if (tag.size() > prefix.size() && tag.starts_with(prefix)) {
      const std::string_view digits = tag.substr(prefix.size());
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    }
  }
  return false;
}

// Programs keep their execute bits: ELF files and scripts.
bool looksExecutable(const PayloadEntry& entry) {
  // An entry under four bytes just gives a shorter head, and a failed read counts as not
  // executable.
  std::string head;
  if (entry.file) {
    if (!readAt(entry.file->fd(), entry.offset, std::min<uint64_t>(entry.length, 4), head))
      return false;
  } else {
    head = entry.bytes.substr(0, 4);
  }
  return head == "\x7f"
                 "ELF" ||
         head.starts_with("#!");
}

// Free bytes on the file system that holds `folder`, or of its nearest existing parent.
std::optional<uint64_t> freeSpace(std::string folder) {
  // The destination may not exist yet, so each failed statvfs drops the last component:
  // "/opt/a/b/" becomes "/opt/a", then "/opt", then "/". Starting the search at size - 2 steps
  // over a trailing slash.
  for (;;) {
    struct statvfs vfs {};
    // f_bavail counts the blocks open to unprivileged users in units of f_frsize; widening it
    // before the multiplication keeps the product in 64 bits.
    if (::statvfs(folder.c_str(), &vfs) == 0) return uint64_t(vfs.f_bavail) * vfs.f_frsize;
    const size_t slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
    if (slash == std::string::npos || folder == "/") return std::nullopt;
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
}

// Creates the parent folder first, then needs both the write and the commit to succeed. On failure
// `error` holds the text of the step that failed.
bool writeText(const std::string& path, const std::string& text, bool executable,
               std::string& error) {
  const size_t slash = path.rfind('/');
  if (!makeFolders(path.substr(0, slash), error)) return false;
  NewFile out(path, executable);
  if (out.write(text) && out.commit()) return true;
  error = out.error();
  return false;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// The "InstallLocation=" of an uninstall record, empty when there is no record.
std::string recordedFolder(const std::string& record) {
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("InstallLocation=")) {
      std::string value; // undo desktopValue(): "\\" stands for one backslash
      // 16 is the length of "InstallLocation=". For a pair of backslashes the first is added and
      // the second skipped, so a stored a\\b comes back as a\b.
      for (size_t i = 16; i < line.size(); ++i) {
        value += line[i];
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') ++i;
      }
      return value;
    }
  return {};
}

// Shortcuts and the file type all open the one program that "ShortCut=" names.
bool wantsShortcutProgram(const TInstallScript& script) {
  return script.Start || script.Desktop || script.Startup ||
         !formatExtension(script.Format).empty();
}

} // namespace

std::string shortcutProgramFault(const TInstallScript& script,
                                 const std::vector<std::string>& fileNames) {
  if (!wantsShortcutProgram(script)) return {};
  const std::string programName = baseName(script.ShortCut);
  if (programName.empty()) return "No program is named for the shortcuts and the file type to open";
  if (std::find(fileNames.begin(), fileNames.end(), programName) == fileNames.end())
    return "The program \"" + programName + "\" that the shortcuts open is not in this package";
  return {};
}

uint64_t requiredSpace(const SelfImage& image) {
  uint64_t bytes = image.programLength();
  for (const PayloadEntry& e : image.entries())
    bytes += startMarker(e.tag).size() + e.size() + endMarker(e.tag).size();
  return bytes;
}

std::optional<TPackageInfo> readPackage(const SelfImage& image, std::string& error) {
  if (const PayloadEntry* big = image.oversizedEntry()) {
    error = image.damagedText("entry " + big->tag + " holds " + std::to_string(big->size()) +
                              " bytes, more than such an entry ever needs");
    return std::nullopt;
  }
  const std::optional<std::string> script = image.ReadEntry("scriptFile0");
  if (!script) {
    error = "This package holds no install script.";
    return std::nullopt;
  }
  TPackageInfo info;
  // Everything after this point (windows, desktop entries, the file type, the names of the
  // installed files) is UTF-8; an RTF licence is ASCII with its own escapes and decoded later.
  info.script = readScriptByKey(eightBitToUtf8(*script));
  info.licence = image.ReadEntry("license0").value_or("");
  if (!info.licence.starts_with("{\\rtf")) info.licence = eightBitToUtf8(info.licence);
  return info;
}

// Works on the text alone and never looks at the disk, so links are not followed. With home
// "/home/u", the text "~/a/../b" becomes "/home/u/a/../b", leaves the parts home, u and b, and
// returns "/home/u/b/".
std::string resolveDestination(std::string_view text, const std::string& home,
                               const std::string& base) {
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return {};
  std::string path;
  if (text == "~" || text.starts_with("~/"))
    path = home + std::string(text.substr(1));
  else if (text.starts_with("/"))
    path = text;
  else
    path = base + "/" + std::string(text);
  std::vector<std::string> parts;
  // The bound includes path.size(): a path ending in "/" yields one last empty part, dropped like
  // those between doubled slashes.
  for (size_t at = 0; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(at, slash - at);
    if (part == "..") {
      // At the top there is nothing to take away, so "/../a" resolves to "/a/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  if (parts.empty()) return {};
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out + "/";
}

InstallResult installPackage(const SelfImage& image, const TPackageInfo& package,
                             const std::string& destination, const TXdgDirs& dirs,
                             const InstallEvents& events) {
  InstallResult result;
  const TInstallScript& script = package.script;
  const auto refuse = [&](std::string message) {
    result.message = std::move(message);
    return result;
  };

  // 1. The package must make sense as a whole before anything is written.
  if (!isGuidText(script.GUID))
    return refuse("This package has no valid GUID, under which it would be registered.");
  std::vector<PlannedFile> files;
  std::set<std::string> names;
  for (int n = 0; n < kMaxPackageFiles; ++n) {
    if (!image.findEntry(numbered("YourFileName", n))) continue;
    std::optional<std::string> name = image.ReadEntry(numbered("YourFileName", n));
    if (name) name = eightBitToUtf8(*name); // as the script's file list was read
    if (!name)
      return refuse(image.damagedText("the name of file " + std::to_string(n) + " cannot be read"));
    if (!isPlainFileName(*name) || name->find('\0') != std::string::npos ||
        *name == kUninstallerName || name->starts_with(".setup-"))
      return refuse("This package names a file \"" + *name +
                    "\" that is not a plain file name; nothing was installed.");
    if (!names.insert(*name).second)
      return refuse("This package names the file \"" + *name + "\" twice; nothing was installed.");
    const PayloadEntry* content = image.findEntry(numbered("YourFile", n));
    if (!content)
      return refuse("This package is damaged: the content of \"" + *name + "\" is missing.");
    files.push_back({*name, content});
  }
  const size_t listed = std::min<size_t>(script.Files.size(), kMaxPackageFiles);
  bool agree = files.size() == listed;
  for (size_t n = 0; agree && n < listed; ++n) agree = files[n].name == baseName(script.Files[n]);
  if (!agree) return refuse("This package is damaged: its files and its script disagree.");

  const std::string programName = baseName(script.ShortCut);
  const TInstallNames where = installNames(script, dirs);
  const bool wantsProgram = wantsShortcutProgram(script);
  if (const std::string fault = shortcutProgramFault(script, {names.begin(), names.end()});
      !fault.empty())
    return refuse(fault + "; nothing was installed.");

  if (destination.empty() || destination.front() != '/' || destination.back() != '/')
    return refuse("The destination folder \"" + destination + "\" cannot be used.");
  if (!isValidUtf8(destination))
    return refuse("The destination folder \"" + eightBitToUtf8(destination) +
                  "\" is not named in UTF-8, which the desktop's entries need.");
  struct stat st {};
  const std::string folderPath = destination.substr(0, destination.size() - 1);
  if (::stat(folderPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    return refuse("The destination \"" + destination + "\" is not a folder.");

  const uint64_t needed = requiredSpace(image);
  if (const std::optional<uint64_t> free = freeSpace(destination); free && *free < needed)
    return refuse("There is not enough free disk space in \"" + destination +
                  "\": " + FormatSize(int64_t(needed)) + " are required.");

  // One record per GUID: installing again elsewhere would take the record from the installation
  // that is there, whose uninstaller could then remove nothing. A record whose uninstaller is
  // gone is stale and may be taken over.
  std::error_code ec;
  if (const std::string recorded = recordedFolder(where.record);
      !recorded.empty() && recorded != destination &&
      !std::filesystem::equivalent(recorded, destination, ec) &&
      pathExists(recorded + kUninstallerName))
    return refuse(script.Product + " is already installed in \"" + recorded +
                  "\". Remove it with its uninstaller before installing it elsewhere.");

  // 2. Files of the same names in the destination are replaced only when the user agrees.
  std::vector<std::string> existing;
  for (const PlannedFile& f : files) {
    const std::string path = destination + f.name;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) return refuse("\"" + path + "\" is a folder; nothing was installed.");
    existing.push_back(path);
  }
  if (!existing.empty() && events.mayReplace && !events.mayReplace(existing))
    return refuse("Nothing was installed: files of the same names are in \"" + destination + "\".");

  // 3. The payload files.
  std::string error;
  if (!makeFolders(destination.substr(0, destination.size() - 1), error)) return refuse(error);
  result.folder = destination;
  int done = 0;
  for (const PlannedFile& f : files) {
    const std::string path = destination + f.name;
    NewFile out(path, looksExecutable(*f.content));
    if (!SelfImage::copyEntry(*f.content, out) || !out.commit()) return refuse(out.error());
    ++done;
    if (events.fileWritten) events.fileWritten(done, int(files.size()), path);
  }
  if (wantsProgram) result.program = destination + programName;

  // 4. The uninstaller, the registration, the shortcuts and the file type.
  const auto failed = [&](const std::string& why) {
    return refuse("Error to create Exe.\n" + why);
  };
  SelfImage uninstaller = image;
  for (const PayloadEntry& e : image.entries())
    if (isFileEntryTag(e.tag)) uninstaller.RemoveEntry(e.tag);
  uninstaller.setModeByte(kModeUninstaller);
  const std::string uninstallerPath = destination + kUninstallerName;
  if (!uninstaller.WriteSelfImage(uninstallerPath, error)) return failed(error);

  std::string icon;
  if (image.findEntry("MainIcon")) {
    const size_t slash = where.iconFile.rfind('/');
    if (!makeFolders(where.iconFile.substr(0, slash), error) ||
        !image.SaveEntryToFile("MainIcon", where.iconFile, false, error))
      return failed(error);
    icon = where.id;
  }

  const std::string display = script.Product + " " + script.Version;
  const std::string record = "[Uninstall]\nDisplayName=" + desktopValue(display) +
                             "\nUnInstallString=" + desktopValue(uninstallerPath) +
                             "\nInstallLocation=" + desktopValue(destination) + "\n";
  TDesktopEntry uninstallEntry{"Uninstall " + display,
                               "Remove " + display + " from this computer",
                               execProgram(uninstallerPath),
                               destination,
                               icon,
                               "",
                               false};
  if (!writeText(where.record, record, false, error) ||
      !writeText(where.uninstallEntry, desktopEntryText(uninstallEntry), false, error))
    return failed(error);

  if (wantsProgram) {
    TDesktopEntry entry{
        script.Product, display, execProgram(result.program) + " %f", destination, icon, "", false};
    if (script.Desktop) {
      if (pathExists(dirs.desktop)) {
        if (!writeText(where.desktopEntry, desktopEntryText(entry), true, error))
          return failed(error);
      } else {
        result.notes.push_back("No desktop shortcut: the desktop folder \"" + dirs.desktop +
                               "\" does not exist.");
      }
    }
    if (script.Startup && !writeText(where.autostartEntry, desktopEntryText(entry), false, error))
      return failed(error);
    // The menu entry also carries the file type, so it is written (hidden from the menu) when only
    // the type asks for it.
    entry.mimeType = where.mimeType;
    entry.hidden = !script.Start;
    if ((script.Start || !where.mimeType.empty()) &&
        !writeText(where.menuEntry, desktopEntryText(entry), false, error))
      return failed(error);
  }
  if (!where.mimeType.empty() &&
      !writeText(where.mimeFile, mimeXmlText(where, script.Manuf + " File", icon), false, error))
    return failed(error);
  if (!script.Format.empty() && script.Format != "*.*" && where.mimeType.empty())
    result.notes.push_back("No file type: \"" + script.Format + "\" is not of the form *.ext.");
  refreshDesktopDatabases(dirs);
  result.ok = true;
  return result;
}

UninstallResult uninstallPackage(const TPackageInfo& package, const std::string& uninstallerPath,
                                 const TXdgDirs& dirs) {
  UninstallResult result;
  const TInstallScript& script = package.script;
  if (!isGuidText(script.GUID)) {
    result.message = "This uninstaller has no valid GUID; nothing was removed.";
    return result;
  }
  const std::string folder = folderOf(uninstallerPath);
  const TInstallNames where = installNames(script, dirs);
  // Only the installation's own record says where its files are: without one, or for a copy of
  // the uninstaller standing anywhere else, the files beside this program are not the package's
  // (a copy in the home folder would otherwise delete the user's files of the same names). The
  // folder is compared as a place, not as text: the recorded path may reach it through a link.
  const std::string recorded = recordedFolder(where.record);
  if (recorded.empty() || recorded.front() != '/') {
    result.message = "No installation of " + script.Product +
                     " is recorded for this uninstaller; nothing was removed.";
    return result;
  }
  std::error_code ec;
  if (recorded != folder && !std::filesystem::equivalent(recorded, folder, ec)) {
    result.message = "This uninstaller does not belong to the installation in \"" + recorded +
                     "\"; nothing was removed.";
    return result;
  }

  std::string error;
  const auto remove = [&](const std::string& path) {
    if (!removeFile(path, error)) result.notDeleted.push_back(path + " not deleted.");
  };
  for (const std::string* path : {&where.menuEntry, &where.desktopEntry, &where.autostartEntry})
    remove(*path);

  const std::string self = baseName(uninstallerPath);
  const size_t listed = std::min<size_t>(script.Files.size(), kMaxPackageFiles);
  for (size_t n = 0; n < listed; ++n) {
    const std::string name = baseName(script.Files[n]);
    if (isPlainFileName(name) && name != self) remove(folder + name);
  }

  if (!where.mimeFile.empty()) remove(where.mimeFile);
  remove(where.iconFile);
  remove(where.uninstallEntry);
  remove(where.record);
  ::rmdir(folderOf(where.record).c_str()); // only when no other record is left
  refreshDesktopDatabases(dirs);

  // Unlinking a running program is allowed; the process keeps its open copy until it ends.
  remove(uninstallerPath);
  ::rmdir(folder.c_str()); // only when nothing the package did not bring is left in it
  result.ok = result.notDeleted.empty();
  result.message = result.ok ? "Uninstall Successful." : "Some files were not deleted.";
  return result;
}

} // namespace kerovan::installer
