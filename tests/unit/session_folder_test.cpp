// Scratch folders: a killed program's folder goes at the next start; a living program's, a folder
// being made and anything that is not a scratch folder stay.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/session_folder.h"

namespace kerovan {
namespace {

namespace fs = std::filesystem;

struct ScratchBase {
  ScratchBase() {
    char pattern[] = "/tmp/kerovan-base-XXXXXX";
    path = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
  }
  ~ScratchBase() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// A program in a child process makes its scratch folder, puts an undo file in it and tells its
// path; then it either dies without cleaning up (killed) or keeps running until `stop`.
struct Program {
  explicit Program(bool killed) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      auto folder = SessionFolder::create();
      std::string path = folder ? folder->path().string() : std::string();
      if (folder) std::ofstream(folder->path() / "0temp_3.dat") << "undo";
      path += '\n';
      if (write(fds[1], path.data(), path.size()) < 0) _exit(2);
      if (killed) raise(SIGKILL);
      pause();
      _exit(0);
    }
    close(fds[1]);
    char buffer[4096];
    std::string text;
    ssize_t n;
    while (text.find('\n') == std::string::npos && (n = read(fds[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    if (!text.empty()) folder = text.substr(0, text.find('\n'));
    if (killed) stop();
  }
  ~Program() { stop(); }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  pid_t pid = -1;
  fs::path folder;
};

TEST(SessionFolder, AKilledProgramsFolderGoesAtTheNextStartOthersStay) {
  ScratchBase base;
  Program living(false), dead(true); // the living one starts first: a start sweeps
  ASSERT_FALSE(dead.folder.empty());
  ASSERT_FALSE(living.folder.empty());
  ASSERT_TRUE(fs::exists(dead.folder / "0temp_3.dat")); // a kill leaves it all behind

  // Not for this program to judge: no lock file (made by something else), a plain file of that
  // name, another program's folder, and a folder of ours still being made.
  const fs::path noLock = base.path / "kerovan-abcdef", plainFile = base.path / "kerovan-ghijkl",
                 other = base.path / "other-123456", beingMade = base.path / ".kerovan-mnopqr";
  fs::create_directory(noLock);
  std::ofstream(noLock / "0temp_3.dat") << "x";
  std::ofstream(plainFile) << "x";
  fs::create_directory(other);
  fs::create_directory(beingMade);
  std::ofstream(beingMade / "lock") << "";
  {
    // The maker of `beingMade` holds its lock.
    const int fd = open((beingMade / "lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    auto mine = SessionFolder::create();
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->path().parent_path(), base.path);
    EXPECT_FALSE(fs::exists(dead.folder));
    EXPECT_TRUE(fs::exists(living.folder / "0temp_3.dat"));
    for (const fs::path& kept : {noLock, plainFile, other, beingMade})
      EXPECT_TRUE(fs::exists(kept)) << kept;
    close(fd);
  }

  // Once the living program has ended too, its folder goes at the next start; the one in use by
  // this process never does.
  living.stop();
  auto first = SessionFolder::create();
  auto second = SessionFolder::create();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(fs::exists(living.folder));
  // A folder being made is left to its maker for a minute (it holds no lock for a moment), then
  // taken for a dead start's.
  EXPECT_TRUE(fs::exists(beingMade));
  const struct timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 120, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, beingMade.c_str(), old, 0), 0);
  EXPECT_EQ(SessionFolder::removeDeadFolders(base.path), 1);
  EXPECT_FALSE(fs::exists(beingMade));
  EXPECT_TRUE(fs::exists(first->path()));
  EXPECT_TRUE(fs::exists(noLock));
}

TEST(SessionFolder, ProgramsStartingTogetherEachGetOne) {
  // Every start sweeps the folder while others are making theirs: none may take another's
  // folder, and none may fail.
  ScratchBase base;
  std::vector<pid_t> children;
  for (int c = 0; c < 8; ++c) {
    const pid_t pid = fork();
    if (pid == 0) {
      int failures = 0;
      for (int k = 0; k < 60; ++k) {
        auto folder = SessionFolder::create();
        if (!folder || !fs::exists(folder->path() / "lock")) ++failures;
        if (folder) std::ofstream(folder->path() / "0temp_3.dat") << k;
        if (folder && !fs::exists(folder->path() / "0temp_3.dat")) ++failures;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(fs::is_empty(base.path));
}

TEST(SessionFolder, MadeLockedAndPrivateAndRemovedAtTheEnd) {
  ScratchBase base;
  fs::path where;
  {
    auto folder = SessionFolder::create();
    ASSERT_TRUE(folder);
    where = folder->path();
    struct stat st {};
    ASSERT_EQ(stat(where.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Its lock is held for as long as it lives.
    const int fd = open((where / "lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    EXPECT_EQ(SessionFolder::removeDeadFolders(base.path), 0);
    EXPECT_TRUE(fs::exists(where));
    // A moved folder keeps its lock.
    SessionFolder moved = std::move(*folder);
    EXPECT_EQ(SessionFolder::removeDeadFolders(base.path), 0);
    EXPECT_EQ(moved.path(), where);
  }
  EXPECT_FALSE(fs::exists(where));
  EXPECT_TRUE(fs::is_empty(base.path)); // no working name left behind either
}

} // namespace
} // namespace kerovan
