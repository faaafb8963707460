// Installing packages into a scratch home and removing them again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/builder.h"
#include "installer/format_size.h"
#include "installer/install.h"
#include "installer/self_copy.h"
#include "installer_fixture.h"

using namespace kerovan;
using namespace kerovan::installer;
using kerovan::test::filesUnder;
using kerovan::test::InstallerTest;
using kerovan::test::modeOf;
using kerovan::test::readAll;
using kerovan::test::writeAll;
namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Three kinds of content in one package: prog starts with "#!" and is expected to become
// executable, ball.met is plain data, and empty.dat has no bytes but must still be created. The
// order matters, because the progress test expects 1/3 to 3/3 in this sequence and reads the
// program's text through kFiles[0].
const Files kFiles = {{"prog", "#!/bin/sh\necho hi\n"}, {"ball.met", "model"}, {"empty.dat", ""}};

// Sets the process umask for one scope.
struct Umask {
  // umask() sets the new mask and returns the previous one, so this single call both switches and
  // saves. The mask belongs to the whole process. Restoring it in the destructor also covers a
  // test that leaves early through a failed ASSERT.
  explicit Umask(mode_t m) : old(umask(m)) {}
  ~Umask() { umask(old); }
  mode_t old;
};

} // namespace

// Follows a package through a full round trip: install, check what landed in the folder and on the
// desktop, uninstall, then compare the home folder with its earlier state. The user's notes.txt is
// planted first, so the uninstaller has something in the same folder that it must leave alone.
TEST_F(InstallerTest, InstallsEverythingAndTheUninstallerRemovesExactlyThat) {
  // Set before a file or folder is made, since modes are fixed at creation: 0777 without 022 gives
  // 0755 for programs and 0666 without 022 gives 0644 for data.
  Umask mask(022);
  fs::create_directories(destination);
  writeAll(fs::path(destination) / "notes.txt", "the user's own file");
  const SelfImage package = makePackage(kFiles, scriptFor(kFiles), "licence text");
  // Taken once notes.txt and the package exist, so that whatever the preparation left in the home
  // folder is not blamed on the uninstaller later.
  const std::vector<std::string> homeBefore = filesUnder(home);

  std::vector<std::string> progress;
  InstallEvents events;
  // Collects one line per report, such as "1/3 <folder>prog". Comparing the whole list later
  // checks the numbering, the total, the full paths and the order together.
  events.fileWritten = [&](int done, int count, const std::string& path) {
    progress.push_back(std::to_string(done) + "/" + std::to_string(count) + " " + path);
  };
  const InstallResult result = install(package, events);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.folder, destination);
  EXPECT_EQ(progress, (std::vector<std::string>{"1/3 " + destination + "prog",
                                                "2/3 " + destination + "ball.met",
                                                "3/3 " + destination + "empty.dat"}));

  // The files, with the umask's permissions; programs executable; empty files made too.
  const fs::path dest(destination);
  EXPECT_EQ(readAll(dest / "prog"), kFiles[0].second);
  EXPECT_EQ(modeOf(dest / "prog"), 0755u);
  EXPECT_EQ(readAll(dest / "ball.met"), "model");
  EXPECT_EQ(modeOf(dest / "ball.met"), 0644u);
  // An ASSERT, because fs::file_size throws when the file is missing and would hide the plain
  // failure.
  ASSERT_TRUE(fs::exists(dest / "empty.dat"));
  EXPECT_EQ(fs::file_size(dest / "empty.dat"), 0u);
  EXPECT_EQ(readAll(dest / "notes.txt"), "the user's own file");

  // The uninstaller: the package less its file entries, role 'U'.
  const SelfImage uninstaller = loadImage(dest / kUninstallerName);
  EXPECT_EQ(uninstaller.ModeByte(), kModeUninstaller);
  EXPECT_EQ(modeOf(dest / kUninstallerName), 0755u);
  // Each packaged file is stored as two entries, its data (YourFile) and its name (YourFileName).
  // One of each kind is looked up here. The script must remain, as it is where the uninstaller can
  // learn what was installed.
  EXPECT_FALSE(uninstaller.findEntry("YourFile0"));
  EXPECT_FALSE(uninstaller.findEntry("YourFileName2"));
  EXPECT_EQ(uninstaller.ReadEntry("license0"), "licence text");
  EXPECT_TRUE(uninstaller.ReadEntry("scriptFile0"));

  // Menu, desktop and autostart entries, icon, file type and record.
  const TInstallNames names = installNames(scriptFor(kFiles), dirs);
  EXPECT_EQ(names.id, "sculptor-0f8fad5bd9cb469fa16570867728950e");
  const std::string menu = readAll(names.menuEntry);
  // The program is quoted because a path may hold spaces, while %f stays outside the quotes: it is
  // the desktop entry field code that the launcher replaces with the file to open.
  EXPECT_NE(menu.find("Exec=\"" + destination + "prog\" %f\n"), std::string::npos) << menu;
  EXPECT_NE(menu.find("MimeType=application/x-sculptor-met;\n"), std::string::npos) << menu;
  EXPECT_NE(menu.find("Icon=" + names.id + "\n"), std::string::npos) << menu;
  EXPECT_EQ(menu.find("NoDisplay"), std::string::npos);
  EXPECT_TRUE(fs::exists(names.desktopEntry));
  EXPECT_TRUE(fs::exists(names.autostartEntry));
  EXPECT_EQ(readAll(names.iconFile), "\x89PNG icon");
  EXPECT_NE(readAll(names.mimeFile).find("<glob pattern=\"*.met\"/>"), std::string::npos);
  EXPECT_NE(readAll(names.mimeFile).find("<comment>Acme File</comment>"), std::string::npos);
  EXPECT_NE(readAll(names.uninstallEntry).find("Exec=\"" + destination + "Uninstall0\""),
            std::string::npos);
  const std::string record = readAll(names.record);
  EXPECT_NE(record.find("DisplayName=Sculptor 2.1\n"), std::string::npos) << record;
  EXPECT_NE(record.find("InstallLocation=" + destination + "\n"), std::string::npos) << record;

  const UninstallResult removed = uninstall(dest / kUninstallerName);
  EXPECT_TRUE(removed.ok) << removed.message;
  EXPECT_EQ(removed.message, "Uninstall Successful.");
  // The folder itself survives here because notes.txt is still in it.
  // AnEmptiedFolderGoesWithTheUninstaller covers the case where nothing is left.
  EXPECT_EQ(filesUnder(dest), std::vector<std::string>{"notes.txt"});
  for (const std::string* f :
       {&names.menuEntry, &names.desktopEntry, &names.autostartEntry, &names.iconFile,
        &names.mimeFile, &names.uninstallEntry, &names.record})
    EXPECT_FALSE(fs::exists(*f)) << *f;
  // Only the desktop's own caches (rebuilt without the type) may stay behind.
  for (const std::string& f : filesUnder(home)) {
    // filesUnder gives paths relative to the folder it was asked about, so the names from both
    // listings can be compared directly.
    const bool before = std::find(homeBefore.begin(), homeBefore.end(), f) != homeBefore.end();
    // The packages subfolder is excluded from the exemption because the installation puts its own
    // type description there. A generated .local/share/mime/globs2 may stay, but a file left in
    // .local/share/mime/packages/ fails the test unless it was there before.
    const bool cache =
        f.starts_with(".local/share/mime/") && !f.starts_with(".local/share/mime/packages/");
    EXPECT_TRUE(before || cache || f == ".local/share/applications/mimeinfo.cache") << f;
  }
}

// Here the destination holds nothing but what the package brought, so removing the files leaves it
// empty and the folder must go too, along with the uninstaller that ran from it.
TEST_F(InstallerTest, AnEmptiedFolderGoesWithTheUninstaller) {
  const SelfImage package = makePackage(kFiles, scriptFor(kFiles));
  ASSERT_TRUE(install(package).ok);
  EXPECT_TRUE(uninstall(fs::path(destination) / kUninstallerName).ok);
  EXPECT_FALSE(fs::exists(destination));
}

TEST_F(InstallerTest, TheDestinationGetsTheUsersUmask) {
  // A mask other than the usual 022 shows that the modes are derived from it and not fixed: 0777
  // without 027 is 0750 for the folder and the program, 0666 without 027 is 0640 for data.
  Umask mask(027);
  const SelfImage package = makePackage(kFiles, scriptFor(kFiles));
  ASSERT_TRUE(install(package).ok);
  EXPECT_EQ(modeOf(destination), 0750u);
  EXPECT_EQ(modeOf(fs::path(destination) / "prog"), 0750u);
  EXPECT_EQ(modeOf(fs::path(destination) / "ball.met"), 0640u);
}

TEST_F(InstallerTest, UnsafeFileNamesAreRefusedBeforeAnythingIsWritten) {
  // Covers a path separator, the two dot names, an absolute path, an empty name, the name the
  // uninstaller itself takes, a line break and an embedded NUL. The last needs the explicit length
  // 3, since a plain literal would end at the NUL and become the harmless name "a".
  const std::string names[] = {"a/b", "..",         ".",           "/etc/passwd",
                               "",    "Uninstall0", "line\nbreak", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    // The acceptable prog comes first on purpose. If names were checked one at a time while
    // writing, prog would already be on disk when the second name is refused, and the check for a
    // missing destination would fail.
    const Files files = {{"prog", "#!/bin/sh\n"}, {name, "evil"}};
    const SelfImage package = makePackage(files, scriptFor(files));
    const InstallResult result = install(package);
    EXPECT_FALSE(result.ok) << name;
    EXPECT_NE(result.message.find("nothing was installed"), std::string::npos) << result.message;
    EXPECT_FALSE(fs::exists(destination)) << name;
    EXPECT_FALSE(fs::exists(dirs.dataHome)) << name;
    EXPECT_FALSE(fs::exists(root / "etc")) << name;
  }
}

TEST_F(InstallerTest, PackagesThatCannotBeInstalledOrRemovedSafelyAreRefused) {
  struct Case {
    const char* what;
    // Receives both the script and the file list, so that a case can make the two disagree or
    // change them in step. It runs after scriptFor has built a matching script, which means that
    // the change is the one thing wrong with the package.
    std::function<void(TInstallScript&, Files&)> change;
    const char* message;
  } cases[] = {
      {"script lists other files", [](TInstallScript& s, Files&) { s.Files[1] = "/b/other"; },
       "its files and its script disagree"},
      {"script lists fewer files", [](TInstallScript& s, Files&) { s.Files.pop_back(); },
       "its files and its script disagree"},
      {"no GUID", [](TInstallScript& s, Files&) { s.GUID.clear(); }, "no valid GUID"},
      {"GUID as a path", [](TInstallScript& s, Files&) { s.GUID = "../../../x"; }, "no valid GUID"},
      {"shortcut program missing", [](TInstallScript& s, Files&) { s.ShortCut = "/b/absent"; },
       "is not in this package"},
      {"same name twice",
       [](TInstallScript& s, Files& f) {
         // Both lists grow together, otherwise the package would be refused for disagreeing with
         // its script and the check for duplicates would not be reached.
         f.push_back({"prog", "again"});
         s.Files.push_back("/b/prog");
       },
       "twice"},
  };
  for (const Case& c : cases) {
    Files files = kFiles;
    TInstallScript script = scriptFor(files);
    c.change(script, files);
    const InstallResult result = install(makePackage(files, script));
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_NE(result.message.find(c.message), std::string::npos)
        << c.what << ": " << result.message;
    EXPECT_FALSE(fs::exists(destination)) << c.what;
  }
}

TEST_F(InstallerTest, FilesOfTheSameNameAreReplacedOnlyWhenTheUserAgrees) {
  const fs::path dest(destination);
  writeAll(dest / "ball.met", "mine");
  const SelfImage package = makePackage(kFiles, scriptFor(kFiles));
  std::vector<std::string> asked;
  InstallEvents no;
  // The callback receives the full paths of the files that already exist. prog and empty.dat are
  // not there yet, so ball.met is the whole list.
  no.mayReplace = [&](const std::vector<std::string>& existing) {
    asked = existing;
    return false;
  };
  const InstallResult refused = install(package, no);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(asked, std::vector<std::string>{destination + "ball.met"});
  // A "no" cancels the entire installation, not just the one file: neither prog nor the
  // uninstaller has appeared beside the user's ball.met.
  EXPECT_EQ(filesUnder(dest), std::vector<std::string>{"ball.met"});
  EXPECT_EQ(readAll(dest / "ball.met"), "mine");

  InstallEvents yes;
  yes.mayReplace = [](const std::vector<std::string>&) { return true; };
  ASSERT_TRUE(install(package, yes).ok);
  EXPECT_EQ(readAll(dest / "ball.met"), "model");
}

TEST_F(InstallerTest, ALinkInTheWayIsReplacedNotWrittenThrough) {
  writeAll(root / "outside", "precious");
  fs::create_directories(destination);
  // Opening this name for writing would follow the link and overwrite root/outside. The
  // installation has to put a regular file in place of the link, which is why both the outside
  // content and the type of ball.met are checked.
  fs::create_symlink(root / "outside", fs::path(destination) / "ball.met");
  // No mayReplace callback is given here, and the installation goes ahead without asking even
  // though the name is taken.
  ASSERT_TRUE(install(makePackage(kFiles, scriptFor(kFiles))).ok);
  EXPECT_EQ(readAll(root / "outside"), "precious");
  EXPECT_FALSE(fs::is_symlink(fs::path(destination) / "ball.met"));
  EXPECT_EQ(readAll(fs::path(destination) / "ball.met"), "model");
}

TEST_F(InstallerTest, FilesNumberedPast64AreNeitherInstalledNorRemoved) {
  Files files;
  // Makes 71 files, numbered 0 to 70. The name carries the number, so f64 is the last one expected
  // on disk and f65 the first one left out.
  for (int n = 0; n <= 70; ++n) files.push_back({"f" + std::to_string(n), std::to_string(n)});
  files[0].first = "prog";
  TInstallScript script = scriptFor(files);
  const fs::path dest(destination);
  // The package lists an f70 as well, but past the limit. An installation that ignored the limit
  // would overwrite this file, and an uninstaller that did so would delete it.
  writeAll(dest / "f70", "not the package's");
  InstallEvents events;
  int written = 0;
  // Keeps the latest number reported, which ends as the count of files written: numbers 0 to 64
  // make 65.
  events.fileWritten = [&](int done, int, const std::string&) { written = done; };
  ASSERT_TRUE(install(makePackage(files, script), events).ok);
  EXPECT_EQ(written, 65);
  EXPECT_TRUE(fs::exists(dest / "f64"));
  EXPECT_FALSE(fs::exists(dest / "f65"));
  EXPECT_TRUE(uninstall(dest / kUninstallerName).ok);
  EXPECT_EQ(filesUnder(dest), std::vector<std::string>{"f70"});
}

TEST_F(InstallerTest, TheFileTypeAloneWritesAHiddenMenuEntryAndNoneWithoutIt) {
  TInstallScript script = scriptFor(kFiles);
  // With all three shortcuts off, the file type is the one remaining reason for a menu entry. The
  // desktop needs such an entry to know which program opens the type, and NoDisplay=true keeps it
  // out of the menu.
  script.Start = script.Desktop = script.Startup = false;
  const TInstallNames names = installNames(script, dirs);
  ASSERT_TRUE(install(makePackage(kFiles, script)).ok);
  EXPECT_NE(readAll(names.menuEntry).find("NoDisplay=true"), std::string::npos);
  EXPECT_FALSE(fs::exists(names.desktopEntry));
  EXPECT_TRUE(uninstall(fs::path(destination) / kUninstallerName).ok);

  // None of these gives a usable extension: nothing at all, a pattern for every file, one with a
  // markup character that would end up in the XML, and one without "*.". The installation still
  // succeeds and merely leaves the type out, whereas compileProject refuses "*.*" outright.
  for (const char* format : {"", "*.*", "*.m<et", "met"}) {
    script.Format = format;
    ASSERT_TRUE(install(makePackage(kFiles, script)).ok) << format;
    EXPECT_FALSE(fs::exists(names.menuEntry)) << format;
    EXPECT_TRUE(filesUnder(dirs.dataHome + "/mime/packages").empty()) << format;
    EXPECT_TRUE(uninstall(fs::path(destination) / kUninstallerName).ok);
  }
}

// An uninstaller deletes only where its installation's record says it stands: a copy elsewhere,
// one whose record is gone, or one made by hand in the home folder deletes nothing at all.
TEST_F(InstallerTest, AnUninstallerDeletesNothingOutsideItsRecordedInstallation) {
  // installFirst makes a real installation with its record, and dropRecord then deletes that
  // record. The first case keeps the record, which names another folder, so its refusal reads
  // differently from the three cases where there is no record to consult.
  const struct {
    const char* what;
    bool installFirst, dropRecord;
    const char* folder; // under root; the uninstaller is copied there beside a victim file
    const char* refusal;
  } cases[] = {
      {"a copy elsewhere", true, false, "elsewhere", "does not belong"},
      {"a copy elsewhere, record gone", true, true, "elsewhere", "is recorded"},
      {"the installed one, record gone", true, true, "dest", "is recorded"},
      {"made by hand in the home folder", false, false, "home", "is recorded"},
  };
  const Files files = {{"prog", "#!/bin/sh\n"}, {".bashrc", "package's"}, {"ball.met", "model"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the folder and the data home are cleared, so that a record from the previous case
    // cannot vouch for the uninstaller of this one.
    fs::remove_all(destination);
    fs::remove_all(dirs.dataHome);
    const SelfImage package = makePackage(files, scriptFor(files));
    const fs::path folder = root / c.folder;
    const fs::path uninstaller = folder / kUninstallerName;
    fs::create_directories(folder);
    if (c.installFirst) {
      ASSERT_TRUE(install(package).ok);
    } else {
      // Hand-made: the package's own image given role 'U', with no installation behind it.
      SelfImage image = package;
      image.setModeByte(kModeUninstaller);
      std::string error;
      ASSERT_TRUE(image.WriteSelfImage(uninstaller.string(), error)) << error;
    }
    if (c.dropRecord) fs::remove(installNames(scriptFor(files), dirs).record);
    // destination ends in a slash, and parent_path() of "x/dest/" is "x/dest", so this compares
    // the two folders without it. When they are the same the uninstaller is already in place, and
    // fs::copy_file would fail on copying a file onto itself.
    if (folder != fs::path(destination).parent_path() && c.installFirst)
      fs::copy_file(fs::path(destination) / kUninstallerName, uninstaller,
                    fs::copy_options::overwrite_existing);
    // These victims bear the names of packaged files, so an uninstaller that went by its file list
    // alone would delete them. They are written after the installation, replacing the package's
    // versions where the folder is the installed one.
    writeAll(folder / ".bashrc", "the user's own");
    writeAll(folder / "ball.met", "the user's model");
    const std::vector<std::string> before = filesUnder(folder);
    // The desktop's side is compared as well: in the first case the entries belong to the real
    // installation and must outlast the refused copy.
    const std::vector<std::string> desktopBefore = filesUnder(dirs.dataHome);

    const UninstallResult result = uninstall(uninstaller);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(c.refusal), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("nothing was removed"), std::string::npos) << result.message;
    EXPECT_EQ(filesUnder(folder), before);
    EXPECT_EQ(readAll(folder / ".bashrc"), "the user's own");
    EXPECT_EQ(filesUnder(dirs.dataHome), desktopBefore);
  }
}

TEST_F(InstallerTest, AnInstallationReachedThroughALinkIsRemovedByItsUninstaller) {
  fs::create_directories(root / "real");
  fs::create_directory_symlink(root / "real", root / "link");
  // The installation is given the path through the link, so that is the spelling its record holds.
  // The trailing slash keeps the form that the other tests rely on when they append file names
  // directly.
  destination = (root / "link" / "app").string() + "/";
  ASSERT_TRUE(install(makePackage(kFiles, scriptFor(kFiles))).ok);
  // The uninstaller knows itself by its resolved path, the record by the path given.
  const UninstallResult result = uninstall(root / "real" / "app" / kUninstallerName);
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_FALSE(fs::exists(root / "real" / "app" / "ball.met"));
}

TEST_F(InstallerTest, ABackslashIsPartOfAFileName) {
  // In C++ source this is the name a\b.dat. Treating the backslash as a separator would shorten it
  // to b.dat, which the last check rules out.
  const Files files = {{"prog", "#!/bin/sh\n"}, {"a\\b.dat", "kept whole"}};
  ASSERT_TRUE(install(makePackage(files, scriptFor(files))).ok);
  EXPECT_EQ(readAll(fs::path(destination) / "a\\b.dat"), "kept whole");
  EXPECT_FALSE(fs::exists(fs::path(destination) / "b.dat"));
}

TEST(InstallerDestination, ResolveDestination) {
  // The working folder /work applies to relative text and /home/u to a leading "~". A usable
  // result is absolute, free of dot parts and ends in a slash. An empty result means refusal:
  // "/..", for instance, resolves to the root itself, and a line break cannot be accepted in a
  // folder name.
  const struct {
    const char* text;
    const char* folder;
  } cases[] = {
      {"~/.local/opt/Kerovan/", "/home/u/.local/opt/Kerovan/"},
      {"~", "/home/u/"},
      {"apps/K", "/work/apps/K/"},
      {"/opt/a/../b/./c", "/opt/b/c/"},
      {"/", ""},
      {"/..", ""},
      {"/opt/a\nb", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolveDestination(c.text, "/home/u", "/work"), c.folder) << c.text;
}

TEST_F(InstallerTest, TheReadOnlyMediumCopyIsMadeOnceAndRenewedWhenItDiffers) {
  std::string error;
  const std::optional<std::string> copy = cacheCopy(program, dirs.cacheHome, error);
  ASSERT_TRUE(copy) << error;
  EXPECT_EQ(*copy, dirs.cacheHome + "/setup/setup");
  EXPECT_EQ(readAll(*copy), readAll(program));
  // 0100 is the owner's execute bit, needed because the copy is meant to be run.
  EXPECT_TRUE(modeOf(*copy) & 0100);
  struct stat before {
  }, after{};
  ASSERT_EQ(stat(copy->c_str(), &before), 0);
  ASSERT_TRUE(cacheCopy(program, dirs.cacheHome, error));
  ASSERT_EQ(stat(copy->c_str(), &after), 0);
  // Equal inode numbers show that the existing file was kept rather than replaced by a new one.
  EXPECT_EQ(after.st_ino, before.st_ino); // the same program: used as it is
  writeAll(*copy, "another package of the same name");
  ASSERT_TRUE(cacheCopy(program, dirs.cacheHome, error));
  EXPECT_EQ(readAll(*copy), readAll(program));
}

TEST_F(InstallerTest, CompileWritesTheProjectAndAPackageThatInstalls) {
  Files files = {{"prog", "#!/bin/sh\n"}, {"a.dat", "aaa"}, {"b.dat", "bbbb"}};
  TInstallScript project = scriptFor(files);
  project.Files.clear();
  for (const auto& f : files) {
    writeAll(root / "in" / f.first, f.second);
    project.Files.push_back((root / "in" / f.first).string());
  }
  // The shortcut is written as the same full path that stands in Files, since the program it opens
  // has to be one of the packaged files.
  project.ShortCut = project.Files[0];
  writeAll(root / "in/big.jpg", "JPEG");
  writeAll(root / "in/licence.rtf", "{\\rtf1 licence}");
  project.ImageSetup = (root / "in/big.jpg").string();
  project.License = (root / "in/licence.rtf").string();
  // Left empty so that compiling has to supply one. The saved project is checked for a valid GUID
  // further down.
  project.GUID.clear();
  const std::string projectFile = (root / "Proj.txt").string();

  SelfImage builder = loadImage(program);
  project.Format = "*.*";
  // The project file starts out empty, so that a refused compile can be seen to have left it
  // untouched.
  writeAll(projectFile, "");
  CompileResult result = compileProject(builder, project, projectFile);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, kWrongFormatMessage);
  EXPECT_EQ(readAll(projectFile), "");
  EXPECT_FALSE(fs::exists(root / "Sculptor.run"));

  project.Format = "*.met";
  result = compileProject(builder, project, projectFile);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Software compiled successful!");
  EXPECT_EQ(result.warnings, std::vector<std::string>{"Error creating icon."}); // no icon file
  EXPECT_EQ(result.package, (root / "Sculptor.run").string());
  // The package below has ten entries, six of them the name and data pairs of three files. The
  // remaining four are the picture, the licence and the two script entries.
  EXPECT_EQ(builder.entries().size(), 4u) << "file entries stay out of the builder";

  const TInstallScript saved = readScriptByPosition(readAll(projectFile));
  EXPECT_TRUE(isGuidText(saved.GUID));
  // The sum of the packaged files alone: 10 bytes for prog with its line break, 3 for a.dat and 4
  // for b.dat. The picture and the licence are not counted.
  EXPECT_EQ(saved.Size, "17 bytes");
  const SelfImage package = loadImage(result.package);
  EXPECT_EQ(package.ModeByte(), kModeInstaller);
  std::vector<std::string> tags;
  for (const PayloadEntry& e : package.entries()) tags.push_back(e.tag);
  // Tags are stored in capitals, yet the next check finds SCRIPTFILE0 as "scriptFile0", so lookups
  // ignore case. The script comes last, after a name entry and a data entry for each file.
  EXPECT_EQ(tags, (std::vector<std::string>{"JPG0", "LICENSE0", "YOURFILENAME0", "YOURFILE0",
                                            "YOURFILENAME1", "YOURFILE1", "YOURFILENAME2",
                                            "YOURFILE2", "SCRIPTFILENAME0", "SCRIPTFILE0"}));
  EXPECT_EQ(package.ReadEntry("scriptFile0"), readAll(projectFile));
  ASSERT_TRUE(install(package).ok);
  EXPECT_EQ(readAll(fs::path(destination) / "b.dat"), "bbbb");

  // A second compile with a shorter list holds only the shorter list.
  project.Files.pop_back();
  ASSERT_TRUE(compileProject(builder, project, projectFile).ok);
  // Numbering starts at 0, so a list of two files ends at YourFile1. The same builder object is
  // used again, which would show up here if file entries from the first compile had stayed in it.
  EXPECT_FALSE(loadImage(result.package).findEntry("YourFile2"));
}

// The folders come from the environment as the base-directory rules say: relative values are
// ignored, and the desktop is the user's own (user-dirs.dirs) unless XDG_DESKTOP_DIR names one.
TEST_F(InstallerTest, XdgFoldersFromTheEnvironment) {
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  // Notes the old value before changing it, with nullopt for a variable that was not set, so that
  // it can be unset again. The value is copied into a string because the pointer from getenv may
  // not survive the following setenv. A null value unsets the variable.
  const auto set = [&](const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    value ? setenv(name, value, 1) : unsetenv(name);
  };
  const std::string config = (root / "config").string();
  writeAll(root / "config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                           "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                           "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  set("HOME", "/home/u");
  set("XDG_DATA_HOME", "relative/share");
  set("XDG_CONFIG_HOME", config.c_str());
  set("XDG_CACHE_HOME", "/var/cache/u");
  set("XDG_DESKTOP_DIR", nullptr);
  // XDG_DATA_HOME is relative and gives way to the default under HOME, while the two absolute
  // values are taken as they are. With XDG_DESKTOP_DIR unset, the desktop is read from
  // user-dirs.dirs and its $HOME is expanded.
  TXdgDirs d = TXdgDirs::fromEnvironment();
  EXPECT_EQ(d.home, "/home/u");
  EXPECT_EQ(d.dataHome, "/home/u/.local/share");
  EXPECT_EQ(d.configHome, config);
  EXPECT_EQ(d.cacheHome, "/var/cache/u");
  EXPECT_EQ(d.desktop, "/home/u/Schreibtisch");
  set("XDG_DESKTOP_DIR", "/srv/desk");
  EXPECT_EQ(TXdgDirs::fromEnvironment().desktop, "/srv/desk");
  // Undone from last to first because XDG_DESKTOP_DIR was set twice. Its second record holds
  // "unset" from this test and its first the real earlier value. Going backwards applies the real
  // value last.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    it->value ? setenv(it->name.c_str(), it->value->c_str(), 1) : unsetenv(it->name.c_str());
}

// The builder compiles only what can be installed: a project whose shortcuts or file type open a
// program that is not among its files is refused before the project file or a package is written.
TEST_F(InstallerTest, CompileRefusesAPackageWhoseShortcutsOpenNoPackagedProgram) {
  writeAll(root / "in/prog", "#!/bin/sh\n");
  writeAll(root / "in/data.txt", "data");
  const std::string prog = (root / "in/prog").string(), data = (root / "in/data.txt").string();
  // A program is needed as soon as a shortcut or a file type would open it. The last two rows are
  // the accepted ones: nothing that needs a program, and a program that is among the files.
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::string shortCut;
    bool start, desktop;
    const char* format;
    const char* refusal; // empty: compiles, and the package installs
  } cases[] = {
      {"the builder's defaults, format cleared", {}, "", true, true, "", "No program is named"},
      {"files but no program named", {data}, "", false, true, "", "No program is named"},
      {"a program that is not listed",
       {data},
       prog,
       true,
       false,
       "",
       "\"prog\" that the shortcuts"},
      {"only a file type", {data}, prog, false, false, "*.met", "\"prog\" that the shortcuts"},
      {"no shortcuts nor type, no program", {data}, "", false, false, "", ""},
      {"the program listed", {data, prog}, prog, true, true, "*.met", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(destination);
    fs::remove_all(dirs.dataHome);
    TInstallScript project = scriptFor({});
    project.Files = c.files;
    project.ShortCut = c.shortCut;
    project.Start = c.start;
    project.Desktop = c.desktop;
    project.Startup = false;
    project.Format = c.format;
    const std::string projectFile = (root / "Proj.txt").string();
    // A recognisable text, so that a refusal can be shown to have happened before the project file
    // was written.
    writeAll(projectFile, "as it was");
    // Removes the package of an earlier case, so that finding one afterwards can only mean that
    // this case wrote it.
    fs::remove(root / "Sculptor.run");
    SelfImage builder = loadImage(program);
    const CompileResult result = compileProject(builder, project, projectFile);
    // An empty refusal text starts with its terminating NUL, which makes this false and selects
    // the branch that expects success.
    if (*c.refusal) {
      EXPECT_FALSE(result.ok);
      EXPECT_NE(result.message.find(c.refusal), std::string::npos) << result.message;
      EXPECT_TRUE(result.message.ends_with("\nApplication not compiled.")) << result.message;
      EXPECT_EQ(readAll(projectFile), "as it was");
      EXPECT_FALSE(fs::exists(root / "Sculptor.run"));
    } else {
      ASSERT_TRUE(result.ok) << result.message;
      const InstallResult installed = install(loadImage(result.package));
      EXPECT_TRUE(installed.ok) << installed.message;
    }
  }

  // A licence larger than an installation reads would make the package damaged for everyone.
  TInstallScript project = scriptFor({});
  project.Files = {prog};
  project.ShortCut = prog;
  project.License = (root / "in/licence.txt").string();
  // One byte over the limit, the smallest size that must be refused. The cast to size_t comes
  // before the addition, so the sum is made in that type.
  writeAll(project.License, std::string(size_t(kMaxTextEntry) + 1, 'L'));
  const std::string projectFile = (root / "Proj.txt").string();
  writeAll(projectFile, "as it was");
  SelfImage builder = loadImage(program);
  const CompileResult result = compileProject(builder, project, projectFile);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "\"" + project.License +
                                "\" is larger than the 4 MB a package may carry for it.\n"
                                "Application not compiled.");
  EXPECT_EQ(readAll(projectFile), "as it was");
}

// A script written in 8 bits (Windows Western) installs with UTF-8 everywhere the desktop reads
// it: names, comments, paths, the file type; the installed file names are UTF-8 too, and the
// uninstaller finds them again.
TEST_F(InstallerTest, EightBitScriptTextReachesTheDesktopAsUtf8) {
  // In Windows Western the byte E9 is é, which becomes the two bytes C3 A9 in UTF-8. The installed
  // file is therefore looked up below under a longer name than the one packed here.
  const Files files = {{"prog", "#!/bin/sh\n"}, {"d\xe9j\xe0.met", "model"}};
  TInstallScript script = scriptFor(files);
  script.Product = "Caf\xe9 Sculpt";
  // Byte 96 is an en dash in Windows Western but a control character in Latin-1. Expecting U+2013
  // in the comment line below tells the two encodings apart, which the accented letters cannot do
  // as they are the same in both.
  script.Version = "1.0 \x96 b\xeata";
  script.Manuf = "M\xfcller & S\xf6hne";
  script.Destination = "~/Programme f\xfcr Caf\xe9";
  const SelfImage package = makePackage(files, script);
  std::string error;
  const std::optional<TPackageInfo> info = readPackage(package, error);
  ASSERT_TRUE(info) << error;

  // A folder the desktop's entries cannot name is refused before anything is written.
  destination = home.string() + "/Programme f\xfcr Caf\xe9/";
  InstallResult result = install(package);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("UTF-8"), std::string::npos) << result.message;
  EXPECT_FALSE(fs::exists(destination));

  // The script's own destination is read as UTF-8.
  destination = resolveDestination(info->script.Destination, dirs.home, dirs.home);
  const std::string utf8Destination = home.string() + "/Programme f\u00fcr Caf\u00e9/";
  EXPECT_EQ(destination, utf8Destination);
  result = install(package);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(readAll(utf8Destination + "d\u00e9j\u00e0.met"), "model");
  const TInstallNames names = installNames(info->script, dirs);
  const std::string menu = readAll(names.menuEntry);
  EXPECT_NE(menu.find("Name=Caf\u00e9 Sculpt\n"), std::string::npos) << menu;
  EXPECT_NE(menu.find("Comment=Caf\u00e9 Sculpt 1.0 \u2013 b\u00eata\n"), std::string::npos);
  // Two conversions meet here: the letters become UTF-8, and the ampersand is escaped because this
  // file is XML.
  EXPECT_NE(readAll(names.mimeFile).find("<comment>M\u00fcller &amp; S\u00f6hne File</comment>"),
            std::string::npos);
  for (const std::string* f : {&names.menuEntry, &names.desktopEntry, &names.autostartEntry,
                               &names.uninstallEntry, &names.mimeFile, &names.record})
    EXPECT_TRUE(isValidUtf8(readAll(*f))) << *f;
  // The validator is an optional tool, so its check runs only where the shell can find it.
  if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
    for (const std::string* f : {&names.menuEntry, &names.uninstallEntry})
      EXPECT_EQ(std::system(("desktop-file-validate '" + *f + "'").c_str()), 0) << readAll(*f);
  }

  const UninstallResult removed = uninstall(utf8Destination + kUninstallerName);
  EXPECT_TRUE(removed.ok) << removed.message;
  EXPECT_FALSE(fs::exists(utf8Destination));
}

// The file type shows the package's icon, and the wizard asks for as much space as the package
// file takes, markers and all.
TEST_F(InstallerTest, TheFileTypeHasTheIconAndTheSpaceCountsTheWholePackage) {
  const SelfImage package = makePackage(kFiles, scriptFor(kFiles));
  // makePackage leaves its result in package.run. The size of that file is the reference, as it
  // includes the parts around the entries that adding up their contents would miss.
  EXPECT_EQ(requiredSpace(package), fs::file_size(root / "package.run"));
  ASSERT_TRUE(install(package).ok);
  const TInstallNames names = installNames(scriptFor(kFiles), dirs);
  const std::string xml = readAll(names.mimeFile);
  EXPECT_NE(xml.find("<icon name=\"" + names.id + "\"/>"), std::string::npos) << xml;
  if (std::system("command -v update-mime-database >/dev/null") == 0) {
    // update-mime-database compiles the type descriptions into this file, one "type:icon" pair to
    // a line. Finding the pair shows that the icon element was understood, not just written.
    EXPECT_NE(readAll(dirs.dataHome + "/mime/icons").find(names.mimeType + ":" + names.id),
              std::string::npos);
  }
}

// A folder with "%" in its name: the entries still load in GIO and open the installed program
// with the file asked for.
TEST_F(InstallerTest, EntriesOfAFolderWithAPercentSignOpenTheProgram) {
  // The program writes its first argument to opened.txt beside itself. That shows both that the
  // installed copy was started and which file name reached it.
  const Files files = {{"prog", "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/opened.txt\"\n"}};
  destination = (root / "100% = sure").string() + "/";
  ASSERT_TRUE(install(makePackage(files, scriptFor(files))).ok);
  const TInstallNames names = installNames(scriptFor(files), dirs);
  const std::string menu = readAll(names.menuEntry);
  // Path holds plain text, so the percent sign stands there once. In Exec a percent sign
  // introduces a field code, and a literal one has to be doubled.
  EXPECT_NE(menu.find("Path=" + destination + "\n"), std::string::npos) << menu;
  if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
    for (const std::string* f : {&names.menuEntry, &names.uninstallEntry})
      EXPECT_EQ(std::system(("desktop-file-validate '" + *f + "'").c_str()), 0) << readAll(*f);
  }
  // The skip comes after the checks that need no gio, so those still count on a machine without
  // it.
  if (std::system("command -v gio >/dev/null") != 0) GTEST_SKIP() << "gio is not installed";
  const fs::path model = root / "my model.met";
  writeAll(model, "o 1\n");
  ASSERT_EQ(std::system(("gio launch '" + names.menuEntry + "' '" + model.string() + "'").c_str()),
            0)
      << menu;
  const fs::path opened = fs::path(destination) / "opened.txt";
  // gio launch can return before the program has finished, so this polls for up to 250 times 20
  // ms, or 5 seconds. It waits for content rather than for the file, because the shell creates
  // opened.txt before echo fills it.
  for (int i = 0; i < 250 && readAll(opened).empty(); ++i) usleep(20000);
  // The model's name contains a space, so an exact match also proves that it arrived as a single
  // argument. The line break is added by echo.
  EXPECT_EQ(readAll(opened), model.string() + "\n");
}

// Installing a second time elsewhere would take the first installation's record; it is refused
// while that installation is there, and allowed again when it was removed (or its folder is gone).
TEST_F(InstallerTest, ASecondInstallationElsewhereLeavesTheFirstRemovable) {
  const SelfImage package = makePackage(kFiles, scriptFor(kFiles));
  const std::string first = destination;
  ASSERT_TRUE(install(package).ok);
  EXPECT_TRUE(install(package).ok) << "again in the same folder: a reinstallation";

  destination = (root / "second").string() + "/";
  // The record still names the first folder and the installation there still exists. Accepting
  // this one would overwrite the record, and the first uninstaller, which deletes nothing without
  // a matching record, could no longer do its work.
  InstallResult result = install(package);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "Sculptor is already installed in \"" + first +
                "\". Remove it with its uninstaller before installing it elsewhere.");
  EXPECT_FALSE(fs::exists(destination));

  EXPECT_TRUE(uninstall(fs::path(first) / kUninstallerName).ok);
  EXPECT_TRUE(install(package).ok);
  fs::remove_all(destination); // removed by hand: its record is stale
  // The record now names the second folder, which is gone, so it no longer blocks an installation
  // elsewhere. The final uninstall succeeds because the record has been rewritten for the first
  // folder.
  destination = first;
  EXPECT_TRUE(install(package).ok);
  EXPECT_TRUE(uninstall(fs::path(first) / kUninstallerName).ok);
}
