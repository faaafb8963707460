// SynLZ block compression: the byte-oriented LZ77 coder (portable variant) used for undo snapshots.
//
// A block is a length header followed by groups of one 32-bit control word and up to 32 tokens.
// Tokens are literal bytes or matches; a match names a slot of a 4096-entry hash table instead of
// an offset, and the decoder rebuilds that table from the bytes it has already produced. There is
// no checksum, so the blocks written here must stay byte-exact with the ones other builds write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kerovan {

// Largest length a block header can express (the 4-byte header holds 31 bits).
inline constexpr size_t synlzMaxLength = 0x7FFFFFFF;

// Returns the destination size synlzCompress may need for a source of L bytes: L + L/8 + 16.
// Constant time; valid for any L up to synlzMaxLength.
size_t synlzCompressBound(size_t L);

// Compresses the L bytes at src into dst and returns the number of bytes written, header included.
// dst must hold synlzCompressBound(L) bytes and must not overlap src. An empty source gives the
// two bytes 00 00. Returns 0 and writes nothing when L exceeds synlzMaxLength.
// Cost: one hash-table lookup per literal position or match, O(L) time, 32 KiB of stack.
size_t synlzCompress(const uint8_t* src, size_t L, uint8_t* dst);

// Reads the uncompressed length L from the header of the n-byte block. Returns nullopt when n is
// too short to hold the header. L is not checked against the rest of the block: use it to size a
// buffer only after synlzDecompress accepted the block, or cap it yourself.
std::optional<uint32_t> synlzDecompressedLength(const uint8_t* block, size_t n);

enum class SynlzStatus : uint8_t {
  Ok,
  TruncatedHeader,     // fewer bytes than the length header needs
  LengthTooLarge,      // the header claims more bytes than the block could possibly produce
  DestinationTooSmall, // the caller's buffer is shorter than the header's length
  Truncated,           // the block ends before the header's length was produced
  BadMatch,            // a match names an empty slot, or a position closer than 3 bytes
  MatchPastEnd,        // a match would write past the header's length
  FrameTruncated,      // a framed stream is shorter than its 4-byte count or than the count says
  FrameNegativeSize,   // a framed stream's count is negative
};

// Returns a short English sentence describing status, suitable for an error message.
const char* synlzStatusText(SynlzStatus status);

struct SynlzDecodeResult {
  SynlzStatus status = SynlzStatus::Ok;
  uint32_t length = 0; // L from the header when status is Ok, otherwise 0

  bool ok() const { return status == SynlzStatus::Ok; }
};

// Decompresses the n-byte block into dst, which holds capacity bytes. On success exactly L bytes
// are written and returned in length. Bytes after the end of the block are ignored: decoding stops
// as soon as L bytes are produced. Untrusted input is safe: every read is checked against
// block + n, no byte is written at or past dst + min(L, capacity), and a header whose L exceeds
// 91 bytes per block byte (the most a 3-byte match token can produce) is refused before anything is
// written. On failure dst may hold a partial result. O(L) time, 16 KiB of stack.
SynlzDecodeResult synlzDecompress(const uint8_t* block, size_t n, uint8_t* dst, size_t capacity);

struct SynlzDecoded {
  SynlzStatus status = SynlzStatus::Ok;
  std::vector<uint8_t> bytes; // the L decoded bytes on success, empty on failure

  bool ok() const { return status == SynlzStatus::Ok; }
};

// Decompresses a block into a new vector sized from its header, with the checks of the form above.
SynlzDecoded synlzDecompress(std::span<const uint8_t> block);

// Stream framing of the snapshot files: a 4-byte little-endian signed count n, then the n-byte
// block. Compresses src and returns the framed bytes. Returns an empty vector when src is longer
// than synlzMaxLength or the block would not fit the signed 32-bit count.
std::vector<uint8_t> synlzCompressFramed(std::span<const uint8_t> src);

// Reads a framed block from the start of stream: the count must be non-negative and no larger than
// the bytes that follow it; the block is then decoded as by synlzDecompress. Bytes after the block
// are ignored.
SynlzDecoded synlzDecompressFramed(std::span<const uint8_t> stream);

} // namespace kerovan
