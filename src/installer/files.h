// File services of the installer: streaming copies between descriptors, files written through a
// temporary beside their final name, folders made level by level. Permissions always come from the
// process's umask: files are created 0666 (0777 for programs) and folders 0777, less the umask.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kerovan::installer {

// "what "path": system text", the one form every file error of the installer takes.
std::string fileErrorText(std::string_view what, const std::string& path, int err);

// An open descriptor, closed with its last owner. Package images share one per source file.
class FileHandle {
public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  int fd() const { return fd_; }

private:
  int fd_;
};

// Opens a regular file for reading; nullptr (with `error`) when it is missing, not a regular file
// or not readable. `size` receives its length.
std::shared_ptr<FileHandle> openForReading(const std::string& path, uint64_t& size,
                                           std::string& error);

// Reads exactly `length` bytes at `offset`; false when the file is shorter or a read fails.
bool readAt(int fd, uint64_t offset, uint64_t length, std::string& out);

// A file being written: the bytes go to a hidden temporary in the target's folder, which commit()
// renames over the target. The rename replaces whatever stood at the target's name (a link
// included) and never writes through it, so nothing outside the target's folder changes. Without
// commit() the temporary is removed.
class NewFile {
public:
  NewFile(const std::string& target, bool executable);
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  bool write(std::string_view bytes);
  // Copies `length` bytes of `fd` from `offset`, in pieces.
  bool copyFrom(int fd, uint64_t offset, uint64_t length);
  bool commit();
  // The text of the first failure; empty while all went well.
  const std::string& error() const { return error_; }

private:
  bool fail(std::string_view what, int err);

  std::string target_, temp_;
  int fd_ = -1;
  std::string error_;
};

// Makes `path` and every missing folder above it (0777 less the umask). False with `error` when a
// level cannot be made or exists as something other than a folder.
bool makeFolders(const std::string& path, std::string& error);

// A name that can only mean one file inside a folder: not empty, not "." or "..", no "/", no NUL,
// no control character.
bool isPlainFileName(std::string_view name);

// The last component of a path written on any system: the text after the last "/" or "\".
std::string baseName(std::string_view path);

// True when `path` names an existing file system object (links not followed).
bool pathExists(const std::string& path);

// Removes a file; true when it is gone afterwards (also when it was never there), else `error`.
bool removeFile(const std::string& path, std::string& error);

// Runs `argv[0]` found on PATH with the given arguments, no shell, output discarded; waits for it.
// True when it ran and exited with status 0.
bool runTool(const std::initializer_list<std::string>& argv);

} // namespace kerovan::installer
