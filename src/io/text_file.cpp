/*
 * Loads a regular file whole, either as a private read-only mapping or as a heap copy, and turns
 * its raw bytes into UTF-8 or 8-bit text. TextFile::open picks the storage and records in mapped_
 * which kind it is, so that release can give it back the matching way. decodeText then works on a
 * view of those bytes, so the TextFile must outlive any text returned without conversion.
 */
#include "io/text_file.h"

#include "scene/mesh_allocator.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace kerovan {

namespace {
// Callers pass at most 0x10FFFF and no surrogates, so four bytes always suffice. U+20AC, for
// example, takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
} // namespace

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2 + bytes.size() / 8);
  // An odd trailing byte is dropped: 5 bytes give 2 units.
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) -> uint32_t {
    const auto b0 = static_cast<uint8_t>(bytes[2 * i]), b1 = static_cast<uint8_t>(bytes[2 * i + 1]);
    return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  for (size_t i = 0; i < units; ++i) {
    uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units) {
      const uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low < 0xE000) {
        // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        // i stays put, so the unit after the lone high surrogate is decoded on its own in the next
        // round.
        cp = 0xFFFD;
      }
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::optional<TextFile> TextFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  TextFile file;
  const size_t size = static_cast<size_t>(st.st_size);
  if (size >= kMapFileBytes) {
    // The pages the file already has in the page cache become the text; a copy would first have
    // to clear as many fresh pages and then fill them. Populated at once: one call instead of a
    // fault per few pages while the parse runs.
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    // A failed mapping is not an error; the copy below takes over.
    if (p != MAP_FAILED) {
      file.data_ = static_cast<char*>(p);
      file.size_ = file.allocated_ = size;
      file.mapped_ = true;
      return file;
    }
  }
  // An empty file skips this and is still returned, with a null data_ and an empty view.
  if (size > 0) {
    file.data_ = MeshAllocator<char>().allocate(size);
    // Kept apart from size_, because deallocate needs the allocated size even when the read ends
    // early.
    file.allocated_ = size;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd, file.data_ + done, size - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    file.size_ = done; // a file that shrank while being read ends where the read ended
  }
  return file;
}

std::string_view decodeText(std::string_view raw, std::string& storage) {
  auto starts = [&](std::string_view mark) { return raw.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) return raw.substr(3);
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    // The result views storage, which must stay alive and unchanged while the text is used.
    storage = utf16ToUtf8(raw.substr(2), raw[0] == '\xFE');
    return storage;
  }
  return raw;
}

void TextFile::release() {
  if (data_ && mapped_)
    ::munmap(data_, allocated_);
  else if (data_)
    MeshAllocator<char>().deallocate(data_, allocated_);
  // Cleared fields make a repeated release harmless.
  data_ = nullptr;
  size_ = allocated_ = 0;
  mapped_ = false;
}

TextFile::TextFile(TextFile&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)),
      allocated_(std::exchange(o.allocated_, 0)), mapped_(std::exchange(o.mapped_, false)) {}

TextFile& TextFile::operator=(TextFile&& o) noexcept {
  // Without this test a self-move would release the very buffer it is about to take.
  if (this != &o) {
    release();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    allocated_ = std::exchange(o.allocated_, 0);
    mapped_ = std::exchange(o.mapped_, false);
  }
  return *this;
}

TextFile::~TextFile() {
  release();
}

} // namespace kerovan
