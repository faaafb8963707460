// A scratch folder for the installer tests, with a stand-in program file to make packages from,
// and a home with its own XDG folders so that nothing of the real desktop is touched.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "installer/install.h"
#include "installer/payload.h"
#include "installer/script.h"

namespace kerovan::test {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a test that expects empty content has
// to check separately that the file exists.
inline std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, closed at the end of its statement, so a reader on the next line
// finds all the bytes.
inline void writeAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// lstat reports on a link itself, not on its target. When the path is missing, the zeroed `st`
// gives mode 0.
inline mode_t modeOf(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Every regular file and link under `root`, relative, sorted.
inline std::vector<std::string> filesUnder(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

class InstallerTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/kerovan-installer-XXXXXX";
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array, not a pointer
    // to a literal.
    root = mkdtemp(pattern);
    home = root / "home";
    dirs.home = home.string();
    dirs.dataHome = (home / ".local/share").string();
    dirs.configHome = (home / ".config").string();
    dirs.cacheHome = (home / ".cache").string();
    dirs.desktop = (home / "Desktop").string();
    // This makes the home too, but the data, config and cache folders stay absent, so a test can
    // tell from their existence that an install wrote something.
    fs::create_directories(dirs.desktop);
    // The stand-in program: an ELF identification (the role byte lives at offset 9) and filler.
    program = root / "setup";
    // The literal is split because "\x7fE" would be read as one longer hex escape, and the length
    // is given because the text holds zero bytes. Its ten bytes end with 'P' at offset 9; the
    // filler brings the file to 210 bytes.
    writeAll(program, std::string("\x7f"
                                  "ELF\2\1\1\0\0P",
                                  10) +
                          std::string(200, 'x'));
    // Tests append file names straight to this text, hence the final slash. The folder itself is
    // not made.
    destination = (root / "dest").string() + "/";
  }
  void TearDown() override { fs::remove_all(root); }

  // A failed load marks the test as failed but returns an empty image, because the ASSERT macros
  // can't be used in a function that returns a value.
  installer::SelfImage loadImage(const fs::path& path) {
    std::string error;
    std::optional<installer::SelfImage> image = installer::SelfImage::LoadSelfImage(path, error);
    EXPECT_TRUE(image) << error;
    return image ? *image : installer::SelfImage{};
  }

  // A script that installs `files` with every shortcut and the type "*.met".
  installer::TInstallScript
  scriptFor(const std::vector<std::pair<std::string, std::string>>& files) {
    installer::TInstallScript s;
    s.Project = "Proj";
    s.Folder = root.string();
    s.Product = "Sculptor";
    s.Version = "2.1";
    s.Manuf = "Acme";
    // Nothing needs to exist under /build/out: makePackage takes names and contents from the
    // pairs, and the script only has to list the same file names.
    for (const auto& f : files) s.Files.push_back("/build/out/" + f.first);
    s.ShortCut = "/build/out/prog";
    s.Start = s.Desktop = s.Startup = true;
    s.Icon = "/build/out/icon.png";
    s.Destination = "~/apps/Sculptor/";
    s.GUID = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
    s.Format = "*.met";
    return s;
  }

  // A package holding `files` as entries 0, 1, ... and `script`, written beside the program.
  installer::SelfImage makePackage(const std::vector<std::pair<std::string, std::string>>& files,
                                   const installer::TInstallScript& script,
                                   const std::string& licence = "") {
    installer::SelfImage image = loadImage(program);
    std::string error;
    bool ok = true;
    if (!licence.empty()) ok &= image.AppendEntry("license0", licence, error);
    ok &= image.AppendEntry("MainIcon", "\x89PNG icon", error);
    for (size_t n = 0; n < files.size(); ++n) {
      ok &= image.AppendEntry("YourFileName" + std::to_string(n), files[n].first, error);
      ok &= image.AppendEntry("YourFile" + std::to_string(n), files[n].second, error);
    }
    ok &= image.AppendEntry("ScriptFileName0", script.Project + ".txt", error);
    ok &= image.AppendEntry("scriptFile0", installer::writeScript(script), error);
    image.setModeByte(installer::kModeInstaller);
    const fs::path package = root / "package.run";
    ok &= image.WriteSelfImage(package, error);
    EXPECT_TRUE(ok) << error;
    return loadImage(package);
  }

  installer::InstallResult install(const installer::SelfImage& package,
                                   const installer::InstallEvents& events = {}) {
    std::string error;
    const std::optional<installer::TPackageInfo> info = installer::readPackage(package, error);
    EXPECT_TRUE(info) << error;
    return installer::installPackage(package, *info, destination, dirs, events);
  }

  // The uninstaller is not started as a program: its file is loaded and the removal runs inside
  // the test process. Its path is passed on to say where it is being run from.
  installer::UninstallResult uninstall(const fs::path& uninstaller) {
    std::string error;
    const installer::SelfImage image = loadImage(uninstaller);
    const std::optional<installer::TPackageInfo> info = installer::readPackage(image, error);
    EXPECT_TRUE(info) << error;
    return installer::uninstallPackage(*info, uninstaller.string(), dirs);
  }

  fs::path root, home, program;
  installer::TXdgDirs dirs;
  std::string destination;
};

} // namespace kerovan::test
