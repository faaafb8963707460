#include "installer/self_copy.h"

#include <algorithm>
#include <sys/statvfs.h>

#include "installer/files.h"

namespace kerovan::installer {

bool onReadOnlyMedium(const std::string& path) {
  struct statvfs vfs {};
  return ::statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

namespace {

bool sameBytes(int a, int b, uint64_t size) {
  constexpr uint64_t kPiece = uint64_t(1) << 20;
  std::string x, y;
  for (uint64_t at = 0; at < size; at += kPiece) {
    const uint64_t n = std::min(kPiece, size - at);
    if (!readAt(a, at, n, x) || !readAt(b, at, n, y) || x != y) return false;
  }
  return true;
}

} // namespace

std::optional<std::string> cacheCopy(const std::string& self, const std::string& cacheHome,
                                     std::string& error) {
  uint64_t size = 0;
  const auto source = openForReading(self, size, error);
  if (!source) return std::nullopt;
  const std::string name = baseName(self);
  const std::string folder = cacheHome + "/" + name;
  const std::string copy = folder + "/" + name;
  // A copy left by an earlier start is used only when it is this very program: a different
  // package of the same file name must not run in its place.
  std::string ignored;
  uint64_t copySize = 0;
  if (const auto existing = openForReading(copy, copySize, ignored);
      existing && copySize == size && sameBytes(source->fd(), existing->fd(), size))
    return copy;
  if (!makeFolders(folder, error)) return std::nullopt;
  NewFile out(copy, true);
  if (!out.copyFrom(source->fd(), 0, size) || !out.commit()) {
    error = out.error();
    return std::nullopt;
  }
  return copy;
}

} // namespace kerovan::installer
