#include "installer/builder.h"

#include <set>
#include <utility>

#include "installer/files.h"
#include "installer/format_size.h"
#include "installer/install.h"

namespace kerovan::installer {

const char* const kWrongFormatMessage =
    "Wrong file format not can be recorded.\n"
    "The format must have the initials '*.name_format' or, if there, must be blank.\n"
    "Application not compiled.";

std::optional<std::string> pictureKind(std::string_view path) {
  // Cutting the folder off first keeps a dot in a folder name from counting: "/art.v2/logo" has no
  // extension, while "logo.old.bmp" gives ".bmp".
  const std::string name = baseName(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string ext = name.substr(dot);
  if (ext == ".jpg" || ext == ".jpeg") return "jpg";
  if (ext == ".bmp") return "bmp";
  if (ext == ".wmf" || ext == ".emf") return "wmf";
  if (ext == ".ico") return "ico";
  return std::nullopt;
}

std::optional<TInstallScript> loadProject(const std::string& projectFile, std::string& error) {
  uint64_t size = 0;
  const auto file = openForReading(projectFile, size, error);
  std::string text;
  if (!file) return std::nullopt;
  if (size > kMaxTextEntry) {
    error = "\"" + projectFile + "\" is too large to be a project.";
    return std::nullopt;
  }
  if (!readAt(file->fd(), 0, size, text)) {
    error = fileErrorText("Cannot read", projectFile, EIO);
    return std::nullopt;
  }
  TInstallScript project = readScriptByPosition(text);
  if (project.Destination.empty()) project.Destination = "~/";
  if (project.Destination.back() != '/') project.Destination += '/';
  if (project.GUID.empty()) project.GUID = NewGuidText();
  return project;
}

CompileResult compileProject(SelfImage& image, TInstallScript& project,
                             const std::string& projectFile, const std::string& output) {
  CompileResult result;
  const auto refuse = [&](std::string message) {
    result.message = std::move(message);
    return result;
  };
  if (!pathExists(projectFile) || project.Format == "*.*") return refuse(kWrongFormatMessage);
  if (project.GUID.empty()) project.GUID = NewGuidText();
  if (!isGuidText(project.GUID))
    return refuse("\"" + project.GUID + "\" is not a GUID.\nApplication not compiled.");
  if (project.Files.size() > size_t(kMaxPackageFiles))
    return refuse("A package installs at most " + std::to_string(kMaxPackageFiles) +
                  " files.\nApplication not compiled.");
  if (!isPlainFileName(project.Product))
    return refuse("The product name \"" + project.Product +
                  "\" cannot name the package file.\nApplication not compiled.");

  // The total size, opening every listed file; names must each mean one file of the folder.
  std::string error;
  int64_t total = 0;
  std::set<std::string> names;
  for (const std::string& path : project.Files) {
    const std::string name = baseName(path);
    if (!isPlainFileName(name) || name == kUninstallerName || !names.insert(name).second)
      return refuse("\"" + path +
                    "\" cannot be installed under its name.\nApplication not compiled.");
    uint64_t size = 0;
    if (!openForReading(path, size, error)) return refuse(error);
    total += int64_t(size);
  }
  // A package whose shortcuts open a program it does not carry would be refused by every
  // installation; the author hears it now, not the users.
  if (const std::string fault =
          shortcutProgramFault(project, std::vector<std::string>(names.begin(), names.end()));
      !fault.empty())
    return refuse(fault + ".\nApplication not compiled.");
  // So would one whose pictures, licence or icon are larger than an installation reads.
  for (const auto& [path, limit] : {std::pair{&project.ImageSetup, kMaxPictureEntry},
                                    {&project.ImageSmall, kMaxPictureEntry},
                                    {&project.License, kMaxTextEntry},
                                    {&project.Icon, kMaxPictureEntry}}) {
    uint64_t size = 0;
    if (!path->empty() && pathExists(*path) && openForReading(*path, size, error) && size > limit)
      return refuse("\"" + *path + "\" is larger than the " + FormatSize(int64_t(limit)) +
                    " a package may carry for it.\nApplication not compiled.");
  }
  project.Size = FormatSize(total);

  NewFile script(projectFile, false);
  const std::string text = writeScript(project);
  if (!script.write(text) || !script.commit()) return refuse(script.error());

  // Pictures, licence and icon, then the files by number, then the script. A picture of another
  // kind stored by an earlier compile goes, so that the package shows the one chosen now.
  for (const auto& [path, slot] :
       {std::pair{&project.ImageSetup, "0"}, {&project.ImageSmall, "1"}}) {
    const std::optional<std::string> kind = pictureKind(*path);
    if (!kind || !pathExists(*path)) continue;
    for (const char* other : {"jpg", "bmp", "wmf", "ico"})
      image.RemoveEntry(other + std::string(slot));
    if (!image.AppendFileEntry(*kind + slot, *path, error)) return refuse(error);
  }
  if (!project.License.empty() && pathExists(project.License))
    if (!image.AppendFileEntry("license0", project.License, error)) return refuse(error);
  if (project.Icon.empty() || !image.AppendFileEntry("MainIcon", project.Icon, error)) {
    image.RemoveEntry("MainIcon");
    result.warnings.push_back("Error creating icon.");
  }
  const auto dropFiles = [&] {
    for (int n = 0; n < kMaxPackageFiles; ++n) {
      image.RemoveEntry("YourFileName" + std::to_string(n));
      image.RemoveEntry("YourFile" + std::to_string(n));
    }
  };
  for (size_t n = 0; n < project.Files.size(); ++n) {
    const std::string number = std::to_string(n);
    if (!image.AppendEntry("YourFileName" + number, baseName(project.Files[n]), error) ||
        !image.AppendFileEntry("YourFile" + number, project.Files[n], error)) {
      dropFiles();
      return refuse(error);
    }
  }
  if (!image.AppendEntry("ScriptFileName0", project.Project + ".txt", error) ||
      !image.AppendEntry("scriptFile0", text, error)) {
    dropFiles();
    return refuse(error);
  }

  image.setModeByte(kModeInstaller);
  // Without an output folder the package goes beside the project, never to the root folder.
  std::string folder = project.Folder;
  if (folder.empty()) folder = projectFile.substr(0, projectFile.rfind('/') + 1);
  if (folder.empty()) folder = ".";
  if (folder.back() == '/') folder.pop_back();
  result.package = output.empty() ? folder + "/" + project.Product + ".run" : output;
  const bool written = image.WriteSelfImage(result.package, error);
  dropFiles();
  if (!written) return refuse("Error creating exe file.\n" + error);
  result.ok = true;
  result.message = kCompiledMessage;
  return result;
}

} // namespace kerovan::installer
