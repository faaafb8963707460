#include "io/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kerovan {

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit on a chain of links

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
  std::filesystem::path folder = file_.parent_path();
  if (folder.empty()) folder = ".";
  std::string name = ".";
  name += file_.filename().string();
  name += ".XXXXXX";
  tempPath_ = (folder / name).string();
  fd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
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
