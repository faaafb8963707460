// Saving replaces a file without losing what the user had around it: links, permissions, owner,
// and the file itself when its folder takes no temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "io/atomic_file.h"
#include "test_support.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// Names in `folder` other than `keep`: temporary files a save left behind.
std::vector<std::string> strays(const std::filesystem::path& folder,
                                const std::vector<std::string>& keep) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) out.push_back(name);
  }
  return out;
}

struct stat statOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

} // namespace

// A save through a symbolic link replaces the file it leads to and keeps the link.
TEST(AtomicFile, WritesThroughLinks) {
  struct Case {
    const char* name;
    const char* link;   // link → target, relative to the folder "a"
    const char* target; // the file really written, relative to the test folder
    bool chain;         // "a/link" leads to "a/middle", which leads on
    bool exists;        // the target is there before the save
  };
  const Case cases[] = {
      {"link beside its target", "real.met", "a/real.met", false, true},
      {"link into another folder", "../b/real.met", "b/real.met", false, true},
      {"chain of two links", "../b/real.met", "b/real.met", true, true},
      {"link to a file not there yet", "../b/new.met", "b/new.met", false, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    const auto target = dir / c.target;
    if (c.exists) std::ofstream(target, std::ios::binary) << "old contents";
    const auto link = dir / "a" / "link.met";
    if (c.chain) {
      std::filesystem::create_symlink("middle.met", link);
      std::filesystem::create_symlink(c.link, dir / "a" / "middle.met");
    } else {
      std::filesystem::create_symlink(c.link, link);
    }

    EXPECT_EQ(writeFileAtomically(link, "new"), std::nullopt) << c.name;
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.name;
    EXPECT_EQ(std::filesystem::read_symlink(link), c.chain ? "middle.met" : c.link) << c.name;
    EXPECT_EQ(slurp(target), "new") << c.name;
    EXPECT_EQ(strays(dir / "a", {"link.met", "middle.met", "real.met"}), std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(strays(dir / "b", {"real.met", "new.met"}), std::vector<std::string>{}) << c.name;
  }

  TempDir dir;
  std::filesystem::create_symlink("loop.met", dir / "loop.met");
  const auto error = writeFileAtomically(dir / "loop.met", "new");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error,
            "Cannot create file \"" + (dir / "loop.met").string() + "\". " + std::strerror(ELOOP));
}

// The replacement of a file has its permission bits and, where this process may set them, its
// owner and group: root gives it to the old owner, others keep at least a group they belong to.
TEST(AtomicFile, KeepsModeAndOwner) {
  const bool root = geteuid() == 0;
  // The owner the old file gets before the save; its group is one this process could set.
  uid_t owner = geteuid();
  gid_t group = getegid();
  if (root) {
    owner = 4321;
    group = 4322;
  } else {
    gid_t groups[64];
    const int n = getgroups(64, groups);
    for (int i = 0; i < n; ++i)
      if (groups[i] != getegid()) group = groups[i];
  }
  for (mode_t mode : {0600, 0640, 0755, 0604}) {
    TempDir dir;
    const auto path = dir / "model.met";
    std::ofstream(path, std::ios::binary) << "old contents";
    ASSERT_EQ(chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);

    ASSERT_EQ(writeFileAtomically(path, "new"), std::nullopt);
    EXPECT_EQ(slurp(path), "new");
    const struct stat st = statOf(path);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
  }
}

// Where no temporary file can be made beside an existing file, the save writes the file in place,
// and only once the whole content is in hand: a save abandoned before commit() leaves it as it
// was. Two such places: a folder this user may not write into, holding a file they may write
// (root may write anywhere, so the check runs in a child as an ordinary user); and a name so long
// that the temporary name holds only part of it, which must not get in the way either.
TEST(AtomicFile, WritesInPlaceWhereNoTemporaryFileFits) {
  struct Case {
    const char* name;
    bool lockedFolder;
    std::string fileName;
  };
  const Case cases[] = {
      {"name too long to be repeated whole in a temporary", false, std::string(250, 'n')},
      {"folder not writable", true, "model.met"}, // last: it may have to be skipped
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto folder = dir / "folder";
    std::filesystem::create_directories(folder);
    const auto path = folder / c.fileName;
    std::ofstream(path, std::ios::binary) << "old and longer contents";
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    const uid_t nobody = 65534;
    if (c.lockedFolder) {
      // The folder belongs to someone else (root) or is read-only (others); the file is theirs.
      if (root) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
      } else {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
      }
    }

    const std::string report = runInChild([&] {
      if (c.lockedFolder && root &&
          (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
        return std::string("skip: cannot become an ordinary user");
      std::string out;
      {
        AtomicFile abandoned(path);
        if (abandoned.error()) return "abandoned: " + *abandoned.error();
        abandoned.write("never written");
      }
      out += slurp(path) + " | ";
      const auto error = writeFileAtomically(path, "new");
      return out + (error ? *error : slurp(path));
    });
    if (c.lockedFolder) {
      ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
    if (report.starts_with("skip")) {
      GTEST_SKIP() << report;
    }
    EXPECT_EQ(report, "old and longer contents | new") << c.name;
    EXPECT_EQ(strays(folder, {c.fileName}), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(statOf(path).st_mode & 07777, 0640u) << c.name;
  }
}

// A name the file system cannot take is refused before anything is made, with the system's
// reason; every name it can take is written, however little room it leaves a temporary name.
TEST(AtomicFile, NamesTooLongAreRefusedBeforeAnythingIsMade) {
  TempDir dir;
  // Folders of 200-character names, to a path of exactly 3,900 characters.
  const std::string top(200, 'd');
  std::filesystem::path deep = dir.path();
  while (deep.string().size() + 201 < 3900) deep /= top;
  deep /= std::string(3900 - deep.string().size() - 1, 'e');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  const size_t room = PATH_MAX - 1 - deep.string().size() - 1; // the longest name that fits there
  struct Case {
    const char* name;
    std::filesystem::path path;
    bool fits;
  };
  const Case cases[] = {
      {"a name of 100 KB", dir / std::string(100 * 1024, 'n'), false},
      {"one character past the longest name", dir / (std::string(NAME_MAX - 3, 'n') + ".met"),
       false},
      {"a folder part past the longest name", dir / std::string(NAME_MAX + 1, 'f') / "x.met",
       false},
      {"the whole path past the longest path", deep / std::string(room + 1, 'n'), false},
      {"the longest name", dir / (std::string(NAME_MAX - 4, 'n') + ".met"), true},
      {"the longest path, its temporary name cut short", deep / std::string(room, 'n'), true},
  };
  for (const Case& c : cases) {
    const std::string expected =
        "Cannot create file \"" + c.path.string() + "\". File name too long";
    const std::optional<std::string> refused = fileNameError(c.path);
    EXPECT_EQ(refused.value_or("fits"), c.fits ? "fits" : expected) << c.name;
    const auto error = writeFileAtomically(c.path, "contents");
    EXPECT_EQ(error.value_or("written"), c.fits ? "written" : expected) << c.name;
    if (c.fits) {
      EXPECT_EQ(slurp(c.path), "contents") << c.name;
      std::filesystem::remove(c.path);
    }
    EXPECT_EQ(strays(dir.path(), {top}), std::vector<std::string>{}) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(deep)) << c.name;
  }
}

// A save killed part-way leaves its temporary file behind. The next save into that folder removes
// it, and only it: not the file of a save still running, nor anything merely looking alike.
TEST(AtomicFile, NextSaveRemovesWhatAKilledSaveLeft) {
  TempDir dir;
  const auto folder = dir.path();
  // A save that never ends: its process dies before commit().
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicFile killed(folder / "model.met");
    killed.write("half a model");
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::vector<std::string> left = strays(folder, {});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".model.met.")) << left[0];

  // Look-alikes that must stay, and a save running at the same time.
  const std::vector<std::string> others = {
      ".model.met.kerovan-ab",     // too short a suffix
      ".model.met.kerovan-abc!ef", // not a suffix mkstemp makes
      "model.met.kerovan-abcdef",  // not hidden
      ".model.met.Xy12ab",         // no mark: anybody's temporary file
  };
  for (const std::string& name : others) std::ofstream(folder / name) << "keep";
  std::filesystem::create_directory(folder / ".folder.kerovan-abcdef");
  std::filesystem::create_symlink(folder / "model.met", folder / ".link.kerovan-abcdef");
  AtomicFile running(folder / "other.met");
  ASSERT_FALSE(running.error());
  const std::vector<std::string> before = strays(folder, {left[0]});

  ASSERT_EQ(writeFileAtomically(folder / "saved.met", "saved"), std::nullopt);
  std::vector<std::string> after = strays(folder, {"saved.met"});
  std::vector<std::string> expected = before;
  std::sort(after.begin(), after.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(running.write("other") && running.commit());
  EXPECT_EQ(slurp(folder / "other.met"), "other");
}
