#include "io/whole_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kerovan {

namespace {

FileVersion versionOf(const struct stat& info) {
  return {static_cast<int64_t>(info.st_size),
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace

// Through POSIX calls so that a folder or a device given as a picture counts as not opened
// (std::ifstream opens a folder and only fails on reading).
FileRead readWholeFile(const std::filesystem::path& file, std::string& bytes, uint64_t maxBytes,
                       FileVersion* version) {
  bytes.clear();
  // O_NONBLOCK keeps a named pipe from waiting for a writer; it changes nothing for regular files.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FileRead::NotOpened;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return FileRead::NotOpened;
  if (version) *version = versionOf(info);
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes) return FileRead::Failed;
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { // an error, or the file shrank while being read
      bytes.clear();
      return FileRead::Failed;
    }
    done += static_cast<size_t>(n);
  }
  return FileRead::Read;
}

std::optional<FileVersion> fileVersion(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return versionOf(info);
}

} // namespace kerovan
