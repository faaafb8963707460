// Writing a file so that the old one survives any failure: the bytes go to a temporary file in the
// target's folder, are flushed to disk, and only then renamed over the target.
//
// A save keeps what the user had around the file:
// - a target that is a symbolic link is written through: the file the link leads to (following
//   every link of a chain) is replaced and the link stays;
// - the replacement of an existing file gets its permission bits, and its owner and group where
//   the process may set them (root; otherwise the group, when the process belongs to it);
// - when no temporary file can be made beside an existing file (a folder the user may not write
//   into, holding a file they may write) the file is written in place instead: every byte is
//   collected in memory first and written over the file only at commit(), so a failure before
//   that leaves it untouched. Only a failure during that final write can damage it.
//
// A name longer than the file system takes (a part past its longest name, or the whole past the
// longest path) is refused before anything is made, with "... File name too long". The temporary
// file is named "." + the target's name (cut short where it would not fit) + ".kerovan-" + six
// random characters, and holds a lock while its save runs. A save killed part-way leaves it
// behind; the next durable save into that folder removes every such file of this user whose lock
// it can take (its writer has ended: the system drops a lock with its process).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kerovan {

// The text of a file error: `what` (such as "Cannot write file"), the path in quotes, and the
// system's text for `err` — "Cannot write file "/home/a/b.met". No space left on device".
std::string fileErrorText(std::string_view what, const std::filesystem::path& path, int err);

// "Cannot create file "<target>". File name too long" when AtomicFile could not make `target` or
// its temporary file for the length of their names; nullopt when they fit. Lets a command that
// writes several files refuse before it writes the first.
std::optional<std::string> fileNameError(const std::filesystem::path& target);

// Removes the temporary files that killed saves left in `folder` (see above).
void removeLeftovers(const std::filesystem::path& folder);

class AtomicFile {
public:
  // Creates the temporary file; on failure error() holds the text to show. A durable file is
  // flushed to the disk before the rename; scratch files (undo snapshots) need not be.
  explicit AtomicFile(const std::filesystem::path& target, bool durable = true);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile(); // removes the temporary file unless commit() succeeded

  bool write(std::string_view bytes);
  // Flushes, renames over the target (or writes the collected bytes over it). False (with
  // error()) when anything failed.
  bool commit();
  const std::optional<std::string>& error() const { return error_; }

private:
  void fail(const char* what, int err);
  bool openInPlace();
  bool holdTempFile();
  bool commitInPlace();

  std::filesystem::path target_; // as the caller named it, for messages
  std::filesystem::path file_;   // the file really replaced: target_ with its links followed
  std::string tempPath_;
  int fd_ = -1;
  int lockFd_ = -1; // holds the temporary file's lock
  bool durable_ = true;
  bool inPlace_ = false;
  std::string pending_; // in place: the bytes to write at commit()
  std::optional<std::string> error_;
};

// Writes `bytes` to `path` through AtomicFile; returns the error text on failure.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view bytes, bool durable = true);

} // namespace kerovan
