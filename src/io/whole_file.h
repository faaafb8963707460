// Whole-file input for picture readers: the file is checked to be a regular file and its size is
// checked against a cap before any buffer is allocated, so a folder, a device, a named pipe or a
// file larger than any picture never costs more than a refusal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kerovan {

// The largest file a picture reader takes in: the biggest picture the codecs accept (2^28 pixels
// of 4 bytes) and room for headers.
inline constexpr uint64_t kMaxPictureFileBytes = (uint64_t(1) << 30) + (uint64_t(1) << 20);

// What identifies one state of a file's contents for readers that keep what they decoded: its
// size and its modification time to the nanosecond.
struct FileVersion {
  int64_t size = 0;
  int64_t modifiedNs = 0;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

enum class FileRead {
  Read,      // every byte is in the buffer
  NotOpened, // missing, not permitted, or not a regular file
  Failed,    // larger than the cap, a read error, or the file shrank while being read
};

// The whole of `file` into `bytes` (emptied first). Files larger than `maxBytes` are refused
// before anything is allocated. When `version` is given it receives the version of the file that
// was opened (set whenever the result is not NotOpened).
FileRead readWholeFile(const std::filesystem::path& file, std::string& bytes, uint64_t maxBytes,
                       FileVersion* version = nullptr);

// The current version of a regular file (symbolic links followed); nullopt when there is none.
std::optional<FileVersion> fileVersion(const std::filesystem::path& file);

} // namespace kerovan
