/*
 * Ties a scratch folder's life to one object: creation takes the first base folder that works, a
 * move hands the path over, and a non-empty path marks the owner that deletes it.
 */
#include "io/session_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace kerovan {

std::optional<SessionFolder> SessionFolder::create(std::string* error) {
  std::string lastError = "no folder for scratch files";
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR", ""}) {
    const char* base = *variable ? std::getenv(variable) : "/tmp";
    if (!base || !*base) continue;
    std::string pattern = (std::filesystem::path(base) / "kerovan-XXXXXX").string();
    // The X's are replaced in place, so pattern then holds the real folder name.
    if (mkdtemp(pattern.data())) { // mkdtemp creates the folder with mode 0700
      return SessionFolder(pattern);
    }
    lastError =
        std::string("cannot create a scratch folder in ") + base + ": " + std::strerror(errno);
  }
  if (error) *error = lastError;
  return std::nullopt;
}

SessionFolder::SessionFolder(SessionFolder&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from path may keep its text, and the source's destructor would then delete the folder.
  other.path_.clear();
}

SessionFolder& SessionFolder::operator=(SessionFolder&& other) noexcept {
  // Self-assignment would otherwise delete the folder still in use.
  if (this != &other) {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

SessionFolder::~SessionFolder() {
  std::error_code ec;
  // Failures land in ec, unreported.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

} // namespace kerovan
