#include "io/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kerovan {

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit on a chain of links

// Temporary files are named "." + the target's name + kTempMark + six random characters. The
// mark tells them from anybody else's files, so that those a killed save left behind can be found
// and removed by a later save into the same folder (see removeLeftovers).
constexpr std::string_view kTempMark = ".kerovan-";
constexpr size_t kTempSuffix = kTempMark.size() + 6;
constexpr size_t kPathMax = PATH_MAX; // with its terminating zero

// The longest file name the file system of `folder` (or of the nearest folder above it that is
// there) takes.
size_t nameMax(std::filesystem::path folder) {
  for (;;) {
    const long max = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (max > 0) return static_cast<size_t>(max);
    if (folder.empty() || folder == folder.parent_path()) return NAME_MAX;
    folder = folder.parent_path();
  }
}

// The temporary file's name for `file`: the target's name is cut (at a character boundary) where
// the whole would pass the longest name or path the system takes, so that any target name that
// fits gets a temporary file. Empty when not even the mark fits into the folder's path.
std::string tempName(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  const std::string base = file.filename().string();
  const size_t folderChars = folder.empty() ? 0 : folder.string().size() + 1;
  const size_t fixed = 1 + kTempSuffix;
  if (folderChars + fixed >= kPathMax || fixed > nameMax(folder)) return {};
  size_t keep =
      std::min({base.size(), nameMax(folder) - fixed, kPathMax - 1 - folderChars - fixed});
  while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
    --keep; // not inside a UTF-8 sequence
  std::string name = ".";
  name.append(base, 0, keep);
  name += kTempMark;
  name += "XXXXXX";
  return name;
}

bool isTempName(std::string_view name) {
  if (name.size() < 1 + kTempSuffix || name[0] != '.') return false;
  const std::string_view tail = name.substr(name.size() - kTempSuffix);
  if (tail.substr(0, kTempMark.size()) != kTempMark) return false;
  for (char c : tail.substr(kTempMark.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// `target` with every symbolic link on its last component followed; a link that leads nowhere
// yet gives the path it names. Empty, with `err` set, for a loop of links.
std::filesystem::path followLinks(const std::filesystem::path& target, int& err) {
  std::filesystem::path path = target;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) return path;
    const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
    if (ec) {
      err = ec.value();
      return {};
    }
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  err = ELOOP;
  return {};
}

// Gives the new file the owner and group of the one it replaces. Only root may give a file away;
// others may still set a group they belong to. Failing both, the file stays ours, as a new file
// would be.
void keepOwner(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return;
  if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) return;
}

} // namespace

std::optional<std::string> fileNameError(const std::filesystem::path& target) {
  const bool tooLong = [&] {
    if (target.string().size() >= kPathMax) return true;
    const size_t max = nameMax(target.parent_path());
    for (const std::filesystem::path& part : target)
      if (part.string().size() > max) return true;
    return tempName(target).empty();
  }();
  if (!tooLong) return std::nullopt;
  return fileErrorText("Cannot create file", target, ENAMETOOLONG);
}

void removeLeftovers(const std::filesystem::path& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const int dirFd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (!isTempName(entry->d_name)) continue;
    const int fd =
        openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    // Ours (our user's, a plain file) and its writer gone: a live writer holds the lock until
    // its file is renamed or removed. The name must still be this file when it goes.
    struct stat st {
    }, now{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      unlinkat(dirFd, entry->d_name, 0);
    ::close(fd);
  }
  closedir(dir);
}

std::string fileErrorText(std::string_view what, const std::filesystem::path& path, int err) {
  std::string text(what);
  text += " \"";
  text += path.string();
  text += "\". ";
  text += std::strerror(err);
  return text;
}

AtomicFile::AtomicFile(const std::filesystem::path& target, bool durable)
    : target_(target), durable_(durable) {
  int linkError = 0;
  file_ = followLinks(target, linkError);
  if (file_.empty()) {
    fail("Cannot create file", linkError);
    return;
  }
  // A name the file system cannot take is refused before anything is made.
  if (auto error = fileNameError(file_)) {
    error_ = fileErrorText("Cannot create file", target_, ENAMETOOLONG);
    return;
  }
  std::filesystem::path folder = file_.parent_path();
  if (folder.empty()) folder = ".";
  if (durable_) removeLeftovers(folder);
  const std::string name = tempName(file_);
  int err = 0;
  for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
    tempPath_ = (folder / name).string();
    fd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      err = errno;
      break;
    }
    if (!holdTempFile()) {
      ::close(fd_);
      fd_ = -1;
      err = EEXIST;
    }
  }
  if (fd_ < 0) {
    tempPath_.clear();
    if (!openInPlace()) fail("Cannot create file", err);
    return;
  }
  // Keep the mode (and owner) of a file we replace; a new file gets 0666 less the umask. The
  // owner goes first: changing it clears the set-user and set-group bits.
  struct stat st {};
  mode_t mode;
  if (stat(file_.c_str(), &st) == 0) {
    keepOwner(fd_, st);
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd_, mode);
}

// Takes the lock that tells a later save this temporary file's writer is alive, through a second
// open file of its own: the lock then lasts from here past the rename in commit(), though the
// writing descriptor is closed before it. False when a save that was clearing leftovers removed
// the file before the lock was taken (it was not locked yet); the caller makes another.
bool AtomicFile::holdTempFile() {
  lockFd_ = ::open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (lockFd_ < 0) return false;
  // Where the file system has no locks the file is still written; a leftover of such a save is
  // then never taken for dead.
  while (flock(lockFd_, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat mine {
  }, named{};
  if (fstat(lockFd_, &mine) == 0 && stat(tempPath_.c_str(), &named) == 0 &&
      mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
    return true;
  ::close(lockFd_);
  lockFd_ = -1;
  return false;
}

// No temporary file beside the target: an existing regular file we may write is written in place.
bool AtomicFile::openInPlace() {
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  inPlace_ = true;
  return true;
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  if (lockFd_ >= 0) ::close(lockFd_); // only once the file has gone or been renamed
}

void AtomicFile::fail(const char* what, int err) {
  if (error_) return;
  error_ = fileErrorText(what, target_, err);
}

bool AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0 || error_) return false;
  if (inPlace_) {
    try {
      pending_.append(bytes);
    } catch (const std::bad_alloc&) {
      fail("Cannot write file", ENOMEM);
      return false;
    } catch (const std::length_error&) {
      fail("Cannot write file", ENOMEM);
      return false;
    }
    return true;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write file", errno);
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes the collected bytes over the file from its start, then cuts it to their length: blocks
// the old file already holds are reused, so a full disk is less likely to stop the write.
bool AtomicFile::commitInPlace() {
  size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n =
        ::pwrite(fd_, pending_.data() + done, pending_.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write file", errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (ftruncate(fd_, static_cast<off_t>(pending_.size())) != 0 ||
      (durable_ && fdatasync(fd_) != 0)) {
    fail("Cannot write file", errno);
    return false;
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    fail("Cannot write file", errno);
    return false;
  }
  pending_ = std::string();
  return true;
}

bool AtomicFile::commit() {
  if (fd_ < 0 || error_) return false;
  if (inPlace_) return commitInPlace();
  if (durable_ && fdatasync(fd_) != 0) {
    fail("Cannot write file", errno);
    return false;
  }
  if (::close(fd_) != 0) {
    fd_ = -1;
    fail("Cannot write file", errno);
    return false;
  }
  fd_ = -1;
  if (::rename(tempPath_.c_str(), file_.c_str()) != 0) {
    fail("Cannot create file", errno);
    return false;
  }
  tempPath_.clear();
  return true;
}

std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view bytes, bool durable) {
  AtomicFile file(path, durable);
  if (file.write(bytes) && file.commit()) return std::nullopt;
  return file.error();
}

} // namespace kerovan
