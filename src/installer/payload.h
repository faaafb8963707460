// The package image: the program's own bytes followed by named entries, back to back.
//
//   entry = "SO!#" TAG 0xB6, content, "EO!#" TAG
//
// TAG is the entry name in upper case (names are case-insensitive); there is no length, count or
// checksum, and an entry's content ends at the first copy of its own end marker. The program keeps
// its marker prefixes in lower case and builds the markers at run time, so that its own bytes never
// hold a complete marker: the first complete start marker of a file is where its entries begin.
//
// A SelfImage is an index over a file rather than a copy of it. Loading reads the file once, in
// pieces: every entry's end is found by one forward search through its content, so loading is
// linear in the file size and holds one piece in memory however large the package. Entries added
// later refer to their own source (bytes in memory, or an open file), and WriteSelfImage streams
// everything into the new file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/files.h"

namespace kerovan::installer {

// The role byte sits in the ELF identification padding, which the loader ignores.
inline constexpr uint64_t kModeByteOffset = 9;
inline constexpr char kModeBuilder = 'P';
inline constexpr char kModeInstaller = 'A';
inline constexpr char kModeUninstaller = 'U';

// Entry names are ASCII letters and digits; tags longer than this are not markers.
inline constexpr size_t kMaxEntryNameLength = 64;

// The most bytes of one entry that are ever brought into memory. Names of files are bounded by the
// file system's limit on a name, the script and the licence are texts of a few pages, pictures are
// wizard images; payload files are streamed and never read whole, and anything else stays small.
// A larger entry is a damaged package, not a reason to allocate whatever its markers claim.
inline constexpr uint64_t kMaxNameEntry = 255;
inline constexpr uint64_t kMaxTextEntry = uint64_t(4) << 20;
inline constexpr uint64_t kMaxPictureEntry = uint64_t(16) << 20;
inline constexpr uint64_t kMaxOtherEntry = uint64_t(64) << 20;
uint64_t entryReadLimit(std::string_view name);

bool isEntryName(std::string_view name);
std::string entryTag(std::string_view name); // upper case, letters a to z only
std::string startMarker(std::string_view name);
std::string endMarker(std::string_view name);

struct PayloadEntry {
  std::string tag;
  // The content: `bytes` when `file` is null, else `length` bytes of `file` from `offset`.
  std::shared_ptr<FileHandle> file;
  uint64_t offset = 0, length = 0;
  std::string bytes;
  uint64_t size() const { return file ? length : bytes.size(); }
};

class SelfImage {
public:
  // `LoadSelfImage`: indexes the file at `path`. nullopt with `error` when it cannot be read or its
  // entries are damaged (a start marker without its end marker, bytes between entries, an entry
  // cut short). A file without any entry is an image of program bytes only.
  // `shownPath` names the file in messages when `path` is not what the user knows it by (the
  // running program reads itself through /proc/self/exe).
  static std::optional<SelfImage> LoadSelfImage(const std::string& path, std::string& error,
                                                const std::string& shownPath = {});

  // The file's name as messages give it.
  const std::string& path() const { return path_; }
  // "The package "PATH" is damaged: WHY."
  std::string damagedText(std::string_view why) const;
  // The first entry larger than entryReadLimit() of its name, or null.
  const PayloadEntry* oversizedEntry() const;

  // The role byte; 0 for a file too short to hold one.
  char ModeByte() const { return mode_; }
  void setModeByte(char mode) { mode_ = mode; }
  uint64_t programLength() const { return programLength_; }
  // Bytes read from the file while loading: about its size, whatever it holds.
  uint64_t bytesReadToLoad() const { return bytesReadToLoad_; }
  const std::vector<PayloadEntry>& entries() const { return entries_; }

  // The first entry of that name, or null.
  const PayloadEntry* findEntry(std::string_view name) const;
  // `ReadEntry`: the content of the first entry of that name, nullopt when absent or unreadable.
  // For small entries (names, the script, pictures): the content is read into memory, and an entry
  // larger than entryReadLimit() of its name reads as nullopt.
  std::optional<std::string> ReadEntry(std::string_view name) const;
  // `RemoveEntry`: removes the first entry of that name; nothing happens when there is none.
  void RemoveEntry(std::string_view name);
  // `AppendEntry`: adds an entry at the end after removing one of the same name. Refused (false,
  // `error`) for a name that is not an entry name or content that holds its own end marker, which
  // would cut the entry short when read back. An empty name does nothing.
  bool AppendEntry(std::string_view name, std::string content, std::string& error);
  // `AppendFileEntry`: the same with the content of the file at `path`, which is opened now and
  // read only when the image is written.
  bool AppendFileEntry(std::string_view name, const std::string& path, std::string& error);

  // `WriteSelfImage`: writes the image (program bytes with the role byte, then every entry) to
  // `path` through a temporary file, executable.
  bool WriteSelfImage(const std::string& path, std::string& error) const;
  // `SaveEntryToFile`: writes the content of the entry to `path` (a file of 0 bytes for an empty
  // entry). False with `error` when the entry is absent or the write fails.
  bool SaveEntryToFile(std::string_view name, const std::string& path, bool executable,
                       std::string& error) const;
  // Writes the content of `entry` into `out`.
  static bool copyEntry(const PayloadEntry& entry, NewFile& out);

private:
  std::shared_ptr<FileHandle> file_; // the loaded file: program bytes and indexed entries
  std::string path_;
  uint64_t programLength_ = 0;
  char mode_ = 0;
  uint64_t bytesReadToLoad_ = 0;
  std::vector<PayloadEntry> entries_;
};

// Searches a file for a byte string, reading it in pieces. Each search moves forward only, so a
// run of searches over one file reads it about once.
class FileScanner {
public:
  FileScanner(int fd, uint64_t size) : fd_(fd), size_(size) {}
  // The offset of the first copy of `pattern` that lies wholly in [from, limit), or nullopt;
  // `failed()` tells a read error from an absent pattern.
  std::optional<uint64_t> find(uint64_t from, uint64_t limit, std::string_view pattern);
  // Up to `n` bytes at `at` (fewer at the end of the file).
  std::string_view peek(uint64_t at, size_t n);
  bool failed() const { return failed_; }
  uint64_t bytesRead() const { return bytesRead_; }

private:
  bool load(uint64_t at, size_t want);

  int fd_;
  uint64_t size_;
  std::string buffer_;
  uint64_t bufferStart_ = 0;
  uint64_t bytesRead_ = 0;
  bool failed_ = false;
};

} // namespace kerovan::installer
