#include "io/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kerovan {

AtomicFile::AtomicFile(const std::filesystem::path& target, bool durable)
    : target_(target), durable_(durable) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  tempPath_ = (folder / name).string();
  fd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    tempPath_.clear();
    fail("Cannot create file", errno);
    return;
  }
  // Keep the mode of a file we replace; a new file gets the usual 0666 less the umask.
  struct stat st {};
  mode_t mode;
  if (stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void AtomicFile::fail(const char* what, int err) {
  if (error_) return;
  std::string text = what;
  text += " \"";
  text += target_.string();
  text += "\". ";
  text += std::strerror(err);
  error_ = std::move(text);
}

bool AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0 || error_) return false;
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

bool AtomicFile::commit() {
  if (fd_ < 0 || error_) return false;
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
  if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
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
