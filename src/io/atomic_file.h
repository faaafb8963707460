// Writing a file so that the old one survives any failure: the bytes go to a temporary file in the
// target's folder, are flushed to disk, and only then renamed over the target.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kerovan {

class AtomicFile {
public:
  // Creates the temporary file; on failure error() holds the text to show. A durable file is
  // flushed to the disk before the rename; scratch files (undo snapshots) need not be.
  explicit AtomicFile(const std::filesystem::path& target, bool durable = true);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile(); // removes the temporary file unless commit() succeeded

  bool write(std::string_view bytes);
  // Flushes, renames over the target. False (with error()) when anything failed.
  bool commit();
  const std::optional<std::string>& error() const { return error_; }

private:
  void fail(const char* what, int err);

  std::filesystem::path target_;
  std::string tempPath_;
  int fd_ = -1;
  bool durable_ = true;
  std::optional<std::string> error_;
};

// Writes `bytes` to `path` through AtomicFile; returns the error text on failure.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view bytes, bool durable = true);

} // namespace kerovan
