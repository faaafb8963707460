// A private scratch folder for one run of the program (undo snapshots, blank paint textures):
// created with mode 0700 under $XDG_RUNTIME_DIR (or $TMPDIR, or /tmp), removed with everything in
// it when the object is destroyed. Two running copies never share one.
//
// Each folder holds a lock file that its program keeps locked while it lives, and the folder gets
// its public name only once that lock is held. A program that was killed leaves its folder behind
// unlocked: the next folder made in the same place removes such folders first. A folder without a
// lock file, or whose lock is held, is never touched.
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

  // Removes the folders in `base` that programs which are no longer running left behind; returns
  // how many went. `create` calls it on the base folder it uses.
  static int removeDeadFolders(const std::filesystem::path& base);

private:
  SessionFolder(std::filesystem::path path, int lock) : path_(std::move(path)), lock_(lock) {}
  void release() noexcept;
  std::filesystem::path path_;
  int lock_ = -1; // the open lock file, locked while the folder is in use
};

} // namespace kerovan
