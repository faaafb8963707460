/*
 * Wraps the POSIX file calls so that failures come back as a return value, mostly with a readable
 * text. Reading goes through openForReading and readAt, which work at explicit offsets. Writing
 * goes through NewFile: construct, write or copyFrom, then commit, which renames the finished
 * temporary over the target. The remaining helpers make folders, judge names, remove files and run
 * outside programs.
 */
#include "installer/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; runTool hands it to the child as its environment.
extern char** environ;

namespace kerovan::installer {

namespace {

// Upper bound on the memory copyFrom uses for one piece: 1 MiB.
constexpr size_t kCopyPiece = size_t(1) << 20;

// The temporary has to share the target's folder because rename cannot cross file systems.
// "app.txt" gives ".", "/app.txt" gives "/", "/opt/app.txt" gives "/opt".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

} // namespace

std::string fileErrorText(std::string_view what, const std::string& path, int err) {
  std::string text(what);
  text += " \"" + path + "\": ";
  text += std::strerror(err);
  return text;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<FileHandle> openForReading(const std::string& path, uint64_t& size,
                                           std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = fileErrorText("Cannot open", path, errno);
    return nullptr;
  }
  // From here the handle owns the descriptor, so the early returns below close it.
  auto handle = std::make_shared<FileHandle>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = fileErrorText("Cannot open", path, errno);
    return nullptr;
  }
  // Opening a folder read-only succeeds on Linux, so the type needs its own check.
  if (!S_ISREG(st.st_mode)) {
    error = fileErrorText("Cannot open", path, EINVAL);
    return nullptr;
  }
  size = static_cast<uint64_t>(st.st_size);
  return handle;
}

bool readAt(int fd, uint64_t offset, uint64_t length, std::string& out) {
  out.resize(length);
  uint64_t done = 0;
  while (done < length) {
    // pread leaves the descriptor's own position alone, so owners of a shared handle do not
    // disturb each other. It may return fewer bytes than asked, hence the loop.
    const ssize_t n = ::pread(fd, out.data() + done, length - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early. `out` already has its full length by then, so its content
    // must not be used after false.
    if (n <= 0) return false;
    done += uint64_t(n);
  }
  return true;
}

NewFile::NewFile(const std::string& target, bool executable) : target_(target) {
  // A random suffix rather than mkstemp: mkstemp fixes the mode at 0600, and the installed files
  // must get the user's umask like any file they create.
  std::random_device random;
  const std::string folder = folderOf(target);
  // Only a name clash is worth another random suffix; any other error would repeat, so it ends the
  // loop.
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", random());
    temp_ = folder + "/.setup-" + suffix + ".part";
    // O_EXCL refuses an existing name, links included, so a file already there is never opened or
    // overwritten.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, executable ? 0777 : 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    fail("Cannot write", errno);
    // No temporary was created under this name, so the destructor must not unlink it.
    temp_.clear();
  }
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  // temp_ is empty only after a successful commit or a failed open; otherwise the unfinished file
  // is removed here.
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool NewFile::fail(std::string_view what, int err) {
  // The first failure is kept, since later ones are often just its consequences.
  if (error_.empty()) error_ = fileErrorText(what, target_, err);
  return false;
}

bool NewFile::write(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is reported as a full disk.
    if (n <= 0) return fail("Cannot write", n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

bool NewFile::copyFrom(int fd, uint64_t offset, uint64_t length) {
  if (fd_ < 0) return false;
  std::string piece;
  while (length > 0) {
    const uint64_t n = std::min<uint64_t>(length, kCopyPiece);
    // A copy of 2.5 MiB reads 1 MiB, 1 MiB and 0.5 MiB, with offset and length moving together
    // after each piece is written.
    if (!readAt(fd, offset, n, piece)) return fail("Cannot read the package for", EIO);
    if (!write(piece)) return false;
    offset += n;
    length -= n;
  }
  return true;
}

// Earlier failures are not looked at here, so callers must check write() and copyFrom() before
// calling this.
bool NewFile::commit() {
  if (fd_ < 0) return false;
  const int fd = fd_;
  // Given up before closing, so the destructor cannot close the same number twice; later writes
  // and commits return false.
  fd_ = -1;
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (::fsync(fd) != 0) {
    // close may overwrite errno, so the fsync error is saved first.
    const int err = errno;
    ::close(fd);
    return fail("Cannot write", err);
  }
  if (::close(fd) != 0) return fail("Cannot write", errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail("Cannot write", errno);
  temp_.clear();
  return true;
}

bool makeFolders(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = fileErrorText("Cannot create folder", path, ENOENT);
    return false;
  }
  size_t pos = 0;
  for (;;) {
    // Searching from pos + 1 skips a leading slash: "/opt/app/bin" makes "/opt", "/opt/app" and
    // then the whole path, when find returns npos.
    pos = path.find('/', pos + 1);
    const std::string level = path.substr(0, pos);
    if (!level.empty() && level != "/") {
      if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) {
        error = fileErrorText("Cannot create folder", level, errno);
        return false;
      }
    }
    if (pos == std::string::npos) break;
  }
  struct stat st {};
  // EEXIST above also covers a plain file of that name, so the final level is checked here. stat
  // follows links, so a link to a folder is accepted.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = fileErrorText("Cannot create folder", path, ENOTDIR);
    return false;
  }
  return true;
}

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed and be
    // refused as control characters.
    return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

// Paths of this machine: a backslash is part of a Linux file name, not a separator.
std::string baseName(std::string_view path) {
  const size_t cut = path.find_last_of('/');
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool pathExists(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

bool removeFile(const std::string& path, std::string& error) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = fileErrorText("Cannot delete", path, errno);
  return false;
}

bool runTool(const std::initializer_list<std::string>& argv) {
  std::vector<char*> args;
  // The pointers refer to the caller's strings, which live until this call returns. The list needs
  // at least the program name, since args[0] is what gets run.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp returns its error number directly instead of setting errno.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  // A child killed by a signal has no exit status, so WIFEXITED is tested first.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace kerovan::installer
