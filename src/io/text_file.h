// Whole-file text input for the model reader: a large file is mapped with all its pages populated
// in one call (faulting a fresh mapping in page by page would cost more than a copy), a small
// one read in one go into a buffer, and its byte-order mark decides the encoding (decodeText).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kerovan {

class TextFile {
public:
  // Files at least this large are mapped rather than copied: read-only, private pages of the
  // page cache. The mapping sees the file as it is: the text of a file that another program
  // truncates while it is being parsed would fault, where a copy would have ended early.
  static constexpr size_t kMapFileBytes = size_t(32) << 20;
  // Opens and reads (or maps) the whole file; nullopt when it cannot be opened or read.
  static std::optional<TextFile> open(const std::filesystem::path& path);
  TextFile(TextFile&&) noexcept;
  TextFile& operator=(TextFile&&) noexcept;
  ~TextFile();

  // The file's bytes as stored.
  std::string_view bytes() const { return {data_, size_}; }

private:
  TextFile() = default;
  void release();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t allocated_ = 0;
  bool mapped_ = false; // data_ maps the file rather than holding a copy
};

// The text of raw file bytes: UTF-16 (with its mark) is converted to UTF-8 into `storage`; UTF-8
// loses its mark; anything else is 8-bit text taken byte for byte.
std::string_view decodeText(std::string_view raw, std::string& storage);

// Converts UTF-16 (little- or big-endian, without its mark) to UTF-8; unpaired surrogates become
// U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

} // namespace kerovan
