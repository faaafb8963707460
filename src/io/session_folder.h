// A private scratch folder for one run of the program (undo snapshots, blank paint textures):
// created with mode 0700 under $XDG_RUNTIME_DIR (or $TMPDIR, or /tmp), removed with everything in
// it when the object is destroyed. Two running copies never share one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kerovan {

class SessionFolder {
public:
  // Creates the folder; nullopt (with `error` set) when no base folder is writable.
  static std::optional<SessionFolder> create(std::string* error = nullptr);
  SessionFolder(SessionFolder&& other) noexcept;
  SessionFolder& operator=(SessionFolder&& other) noexcept;
  SessionFolder(const SessionFolder&) = delete;
  SessionFolder& operator=(const SessionFolder&) = delete;
  ~SessionFolder();

  const std::filesystem::path& path() const { return path_; }

private:
  explicit SessionFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

} // namespace kerovan
