#include "io/session_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace kerovan {

namespace {

constexpr const char* kPrefix = "kerovan-";     // a folder in use (or left by a dead program)
constexpr const char* kNewPrefix = ".kerovan-"; // a folder being made, not locked yet
constexpr const char* kLockName = "lock";
constexpr size_t kSuffixLength = 6; // mkdtemp's XXXXXX

bool suffixed(const std::string& name, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return name.size() == n + kSuffixLength && name.compare(0, n, prefix) == 0;
}

// The folder is a real folder of this user's (not a link, not someone else's).
bool ownFolder(const std::filesystem::path& folder) {
  struct stat st;
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// A folder under its working name is made and renamed within microseconds; one that has been
// there for a minute belongs to a start that died on the way.
bool longAgo(const std::filesystem::path& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return false;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - st.st_mtim.tv_sec > 60;
}

// Opens and locks the folder's lock file without waiting; -1 when it is missing or held.
int takeLock(const std::filesystem::path& folder, bool create) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0);
  const int fd = ::open((folder / kLockName).c_str(), flags, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Makes a locked folder under its working name, then gives it its public name; the public name
// never exists unlocked while its program lives.
int makeLocked(const std::filesystem::path& base, std::filesystem::path& made) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string pattern = (base / (std::string(kNewPrefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return -1; // mkdtemp creates the folder with mode 0700
    const std::filesystem::path working(pattern);
    const int fd = takeLock(working, true);
    if (fd < 0) {
      const int saved = errno;
      std::error_code ec;
      std::filesystem::remove_all(working, ec);
      errno = saved;
      return -1;
    }
    const std::string suffix = working.filename().string().substr(std::strlen(kNewPrefix));
    const std::filesystem::path target = base / (std::string(kPrefix) + suffix);
    if (::renameat2(AT_FDCWD, working.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      made = target;
      return fd;
    }
    const int saved = errno;
    ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(working, ec);
    if (saved != EEXIST) {
      errno = saved;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

} // namespace

int SessionFolder::removeDeadFolders(const std::filesystem::path& base) {
  int removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(base, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool inUse = suffixed(name, kPrefix), beingMade = suffixed(name, kNewPrefix);
    if ((!inUse && !beingMade) || !ownFolder(it->path())) continue;
    if (beingMade && !longAgo(it->path())) continue; // its maker may not hold the lock yet
    const int fd = takeLock(it->path(), false);
    if (fd < 0) {
      // A start that died before it made the lock file left an empty folder (rmdir refuses a
      // folder with anything in it).
      if (beingMade && errno == ENOENT) ::rmdir(it->path().c_str());
      continue; // held by a living program, or not one of ours to judge
    }
    std::error_code removeError;
    std::filesystem::remove_all(it->path(), removeError); // the lock is held while it goes
    ::close(fd);
    if (!removeError) ++removed;
  }
  return removed;
}

std::optional<SessionFolder> SessionFolder::create(std::string* error) {
  std::string lastError = "no folder for scratch files";
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR", ""}) {
    const char* base = *variable ? std::getenv(variable) : "/tmp";
    if (!base || !*base) continue;
    removeDeadFolders(base);
    std::filesystem::path made;
    const int fd = makeLocked(base, made);
    if (fd >= 0) return SessionFolder(made, fd);
    lastError =
        std::string("cannot create a scratch folder in ") + base + ": " + std::strerror(errno);
  }
  if (error) *error = lastError;
  return std::nullopt;
}

SessionFolder::SessionFolder(SessionFolder&& other) noexcept
    : path_(std::move(other.path_)), lock_(other.lock_) {
  other.path_.clear();
  other.lock_ = -1;
}

SessionFolder& SessionFolder::operator=(SessionFolder&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    lock_ = other.lock_;
    other.path_.clear();
    other.lock_ = -1;
  }
  return *this;
}

// The folder goes while its lock is still held, so no sweep takes it for a dead one halfway.
void SessionFolder::release() noexcept {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  if (lock_ >= 0) ::close(lock_);
  path_.clear();
  lock_ = -1;
}

SessionFolder::~SessionFolder() {
  release();
}

} // namespace kerovan
