#include "installer/payload.h"

#include <algorithm>
#include <cstring>
#include <string.h> // memmem

namespace kerovan::installer {

namespace {

// The size of one read. It must stay larger than any search pattern, or find() could not move
// forward; the longest marker has 4 + 64 + 1 = 69 bytes.
constexpr size_t kPiece = size_t(1) << 20;
constexpr char kTagEnd = static_cast<char>(0xB6);

// Kept in lower case: the upper-case markers exist only in memory, never in the program's bytes.
constexpr std::string_view kStartPrefix = "so!#";
constexpr std::string_view kEndPrefix = "eo!#";

bool isTagChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The length of the tag of a complete start marker at the beginning of `bytes`, or 0.
size_t startMarkerTag(std::string_view bytes) {
  // Six bytes are the shortest marker: four of prefix, one of tag and the end byte.
  if (bytes.size() < 6 || bytes.substr(0, 4) != entryTag(kStartPrefix)) return 0;
  size_t i = 4;
  while (i < bytes.size() && i - 4 < kMaxEntryNameLength && isTagChar(bytes[i])) ++i;
  // With a tag of 65 characters the loop stops after 64 and finds another tag character where the
  // end byte must be, so the result is 0.
  if (i == 4 || i >= bytes.size() || bytes[i] != kTagEnd) return 0;
  return i - 4;
}

std::string damaged(const std::string& path, std::string_view why) {
  return "The package \"" + path + "\" is damaged: " + std::string(why) + ".";
}

// True when the end marker would be found exactly after `tail`, the last bytes of a content: no
// copy of the marker may begin inside the content and run on into the marker itself.
bool markerEndsContent(std::string_view tail, const std::string& marker) {
  // For the tag E the marker is "EO!#E". Content ending in "EO!#" joins to "EO!#EO!#E", where the
  // marker is found at 0 and not at 4, so the entry would lose its last four bytes.
  std::string joined(tail);
  joined += marker;
  return joined.find(marker) == tail.size();
}

} // namespace

uint64_t entryReadLimit(std::string_view name) {
  const std::string tag = entryTag(name);
  const auto numbered = [&](std::string_view prefix) {
    return tag.size() > prefix.size() && tag.starts_with(prefix) &&
           std::all_of(tag.begin() + std::ptrdiff_t(prefix.size()), tag.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  if (numbered("YOURFILENAME") || tag == "SCRIPTFILENAME0") return kMaxNameEntry;
  if (tag == "SCRIPTFILE0" || tag == "LICENSE0") return kMaxTextEntry;
  for (const char* kind : {"JPG", "BMP", "WMF", "ICO"})
    if (numbered(kind)) return kMaxPictureEntry;
  if (tag == "MAINICON") return kMaxPictureEntry;
  return kMaxOtherEntry;
}

bool isEntryName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxEntryNameLength &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || isTagChar(c); });
}

std::string entryTag(std::string_view name) {
  std::string tag(name);
  for (char& c : tag)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return tag;
}

std::string startMarker(std::string_view name) {
  return entryTag(kStartPrefix) + entryTag(name) + kTagEnd;
}

std::string endMarker(std::string_view name) {
  return entryTag(kEndPrefix) + entryTag(name);
}

// Replaces the buffer, which ends the life of every view that peek() returned before.
bool FileScanner::load(uint64_t at, size_t want) {
  at = std::min(at, size_);
  const uint64_t end = std::min<uint64_t>(size_, at + want);
  bufferStart_ = at;
  bytesRead_ += end - at;
  if (!readAt(fd_, at, end - at, buffer_)) {
    buffer_.clear();
    failed_ = true;
    return false;
  }
  return true;
}

std::optional<uint64_t> FileScanner::find(uint64_t from, uint64_t limit, std::string_view pattern) {
  limit = std::min(limit, size_);
  if (pattern.empty() || from > limit || limit - from < pattern.size()) return std::nullopt;
  uint64_t pos = from;
  for (;;) {
    // The buffer is used again as long as a whole pattern fits at `pos`, so successive searches
    // close together need no new read.
    if (pos < bufferStart_ || pos + pattern.size() > bufferStart_ + buffer_.size())
      if (!load(pos, kPiece)) return std::nullopt;
    const uint64_t end = std::min<uint64_t>(limit, bufferStart_ + buffer_.size());
    const char* base = buffer_.data() + (pos - bufferStart_);
    const size_t span = size_t(end - pos);
    if (span >= pattern.size()) {
      if (const void* hit = memmem(base, span, pattern.data(), pattern.size()))
        return pos + uint64_t(static_cast<const char*>(hit) - base);
    }
    // With a 5-byte pattern and a piece ending at 1048576, the next search starts at 1048572, the
    // first offset at which a whole copy no longer fitted.
    if (end >= limit) return std::nullopt;
    // The next piece starts early enough to see a copy that straddles the boundary.
    pos = end - (pattern.size() - 1);
  }
}

std::string_view FileScanner::peek(uint64_t at, size_t n) {
  const uint64_t bufferEnd = bufferStart_ + buffer_.size();
  // A buffer that reaches the end of the file also serves a request running past it, since no
  // further bytes exist to load.
  const bool inside = at >= bufferStart_ && (at + n <= bufferEnd || bufferEnd == size_);
  if (!inside && !load(at, std::max(n, kPiece))) return {};
  if (at > bufferStart_ + buffer_.size()) return {};
  const std::string_view all(buffer_);
  return all.substr(size_t(at - bufferStart_), n);
}

std::optional<SelfImage> SelfImage::LoadSelfImage(const std::string& openPath, std::string& error,
                                                  const std::string& shownPath) {
  SelfImage image;
  const std::string& path = shownPath.empty() ? openPath : shownPath;
  image.path_ = path;
  uint64_t size = 0;
  image.file_ = openForReading(openPath, size, error);
  if (!image.file_) {
    if (const size_t at = error.find("\"" + openPath + "\"");
        !shownPath.empty() && at != std::string::npos)
      error.replace(at + 1, openPath.size(), shownPath);
    return std::nullopt;
  }
  const int fd = image.file_->fd();
  FileScanner scan(fd, size);
  const auto readFailed = [&] {
    error = fileErrorText("Cannot read", path, EIO);
    return std::nullopt;
  };

  // The first complete start marker is where the program's own bytes end.
  const std::string prefix = entryTag(kStartPrefix);
  std::optional<uint64_t> first;
  for (uint64_t at = 0;;) {
    const std::optional<uint64_t> hit = scan.find(at, size, prefix);
    if (!hit) break;
    if (startMarkerTag(scan.peek(*hit, 5 + kMaxEntryNameLength)) > 0) {
      first = hit;
      break;
    }
    at = *hit + 1;
  }
  if (scan.failed()) return readFailed();
  image.programLength_ = first.value_or(size);
  if (size > kModeByteOffset) {
    std::string mode;
    if (!readAt(fd, kModeByteOffset, 1, mode)) return readFailed();
    image.mode_ = mode[0];
  }

  // Then entries follow back to back up to the end of the file.
  for (uint64_t at = image.programLength_; at < size;) {
    const std::string_view head = scan.peek(at, 5 + kMaxEntryNameLength);
    if (scan.failed()) return readFailed();
    const size_t tagLength = startMarkerTag(head);
    if (tagLength == 0) {
      error = damaged(path, "bytes at offset " + std::to_string(at) + " begin no entry");
      return std::nullopt;
    }
    std::string tag(head.substr(4, tagLength));
    const uint64_t contentStart = at + 5 + tagLength;
    const std::optional<uint64_t> end = scan.find(contentStart, size, endMarker(tag));
    if (scan.failed()) return readFailed();
    if (!end) {
      error = damaged(path, "the end marker of entry " + tag + " is missing");
      return std::nullopt;
    }
    PayloadEntry entry;
    entry.tag = std::move(tag);
    entry.file = image.file_;
    entry.offset = contentStart;
    entry.length = *end - contentStart;
    at = *end + 4 + tagLength;
    image.entries_.push_back(std::move(entry));
  }
  image.bytesReadToLoad_ = scan.bytesRead();
  return image;
}

std::string SelfImage::damagedText(std::string_view why) const {
  return damaged(path_, why);
}

const PayloadEntry* SelfImage::oversizedEntry() const {
  for (const PayloadEntry& e : entries_)
    if (e.size() > entryReadLimit(e.tag)) return &e;
  return nullptr;
}

// The pointer leads into entries_, so adding or removing an entry makes it invalid.
const PayloadEntry* SelfImage::findEntry(std::string_view name) const {
  if (!isEntryName(name)) return nullptr;
  const std::string tag = entryTag(name);
  for (const PayloadEntry& e : entries_)
    if (e.tag == tag) return &e;
  return nullptr;
}

std::optional<std::string> SelfImage::ReadEntry(std::string_view name) const {
  const PayloadEntry* entry = findEntry(name);
  if (!entry || entry->size() > entryReadLimit(entry->tag)) return std::nullopt;
  if (!entry->file) return entry->bytes;
  std::string content;
  if (!readAt(entry->file->fd(), entry->offset, entry->length, content)) return std::nullopt;
  return content;
}

void SelfImage::RemoveEntry(std::string_view name) {
  if (const PayloadEntry* entry = findEntry(name))
    entries_.erase(entries_.begin() + (entry - entries_.data()));
}

bool SelfImage::AppendEntry(std::string_view name, std::string content, std::string& error) {
  if (name.empty()) return true;
  if (!isEntryName(name)) {
    error = "\"" + std::string(name) + "\" is no entry name.";
    return false;
  }
  const std::string marker = endMarker(name);
  // Two cases are refused: a whole marker inside the content, and one that starts in its last
  // bytes and is completed by the real marker.
  if (content.find(marker) != std::string::npos ||
      !markerEndsContent(std::string_view(content).substr(content.size() -
                                                          std::min(content.size(), marker.size())),
                         marker)) {
    error = "The content of entry " + std::string(name) + " holds its own end marker.";
    return false;
  }
  // Comes after the checks, so a refused call leaves the old entry in place. A replaced entry
  // moves to the end of the list.
  RemoveEntry(name);
  PayloadEntry entry;
  entry.tag = entryTag(name);
  entry.bytes = std::move(content);
  entries_.push_back(std::move(entry));
  return true;
}

bool SelfImage::AppendFileEntry(std::string_view name, const std::string& path,
                                std::string& error) {
  if (name.empty()) return true;
  if (!isEntryName(name)) {
    error = "\"" + std::string(name) + "\" is no entry name.";
    return false;
  }
  uint64_t size = 0;
  std::shared_ptr<FileHandle> file = openForReading(path, size, error);
  if (!file) return false;
  const std::string marker = endMarker(name);
  FileScanner scan(file->fd(), size);
  const bool inside = scan.find(0, size, marker).has_value();
  // Only the last bytes, as many as the marker has or the whole of a shorter file, are read again
  // for the overlap test.
  const uint64_t tailLength = std::min<uint64_t>(size, marker.size());
  std::string tail;
  if (scan.failed() || !readAt(file->fd(), size - tailLength, tailLength, tail)) {
    error = fileErrorText("Cannot read", path, EIO);
    return false;
  }
  if (inside || !markerEndsContent(tail, marker)) {
    error = "\"" + path + "\" cannot be stored in a package: it holds the text \"" + marker + "\".";
    return false;
  }
  RemoveEntry(name);
  PayloadEntry entry;
  entry.tag = entryTag(name);
  entry.file = std::move(file);
  // `offset` keeps its default 0, so the entry covers the file from its start, at the size found
  // on opening.
  entry.length = size;
  entries_.push_back(std::move(entry));
  return true;
}

bool SelfImage::copyEntry(const PayloadEntry& entry, NewFile& out) {
  if (entry.file) return out.copyFrom(entry.file->fd(), entry.offset, entry.length);
  return out.write(entry.bytes);
}

bool SelfImage::WriteSelfImage(const std::string& path, std::string& error) const {
  // At least ten program bytes are needed; with fewer, the unsigned subtraction for the last part
  // below would wrap around.
  if (!file_ || programLength_ <= kModeByteOffset) {
    error = "The program file is too short to carry its role.";
    return false;
  }
  NewFile out(path, true);
  const char mode[1] = {mode_};
  // The role byte is replaced in passing: of 5000 program bytes, 9 are copied, one is written from
  // mode_, and 4990 follow from offset 10.
  bool ok = out.copyFrom(file_->fd(), 0, kModeByteOffset) && out.write({mode, 1}) &&
            out.copyFrom(file_->fd(), kModeByteOffset + 1, programLength_ - kModeByteOffset - 1);
  for (const PayloadEntry& entry : entries_) {
    if (!ok) break;
    ok = out.write(startMarker(entry.tag)) && copyEntry(entry, out) &&
         out.write(endMarker(entry.tag));
  }
  if (ok && out.commit()) return true;
  error = out.error();
  return false;
}

bool SelfImage::SaveEntryToFile(std::string_view name, const std::string& path, bool executable,
                                std::string& error) const {
  const PayloadEntry* entry = findEntry(name);
  if (!entry) {
    error = "The package holds no entry " + std::string(name) + ".";
    return false;
  }
  // Created only after the entry was found, so an unknown name does not touch `path`.
  NewFile out(path, executable);
  if (copyEntry(*entry, out) && out.commit()) return true;
  error = out.error();
  return false;
}

} // namespace kerovan::installer
