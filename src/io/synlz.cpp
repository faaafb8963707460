// SynLZ block compression, the portable variant 1 of Arnaud Bouchez's SynLZ.
//
// Encoder and decoder share one invariant: the hash table holds, for every slot, the latest
// recorded position with that hash, where "recorded" means every literal position of the main
// loop and the first position of every match; positions inside a match are never recorded. The
// decoder can only hash a position once the three bytes the hash depends on exist, so it trails
// the output by up to two positions. That is enough: the encoder emits a match only when the
// slot's position is at least 3 bytes back, which means neither of the two trailing positions
// hashed to that slot.
#include "io/synlz.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kerovan {
namespace {

constexpr int kHashBits = 12;
constexpr uint32_t kHashMask = (1u << kHashBits) - 1;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 273;
constexpr size_t kMaxShortMatch = 17; // longest match coded in the 16-bit word alone
// No match starts within the last 10 bytes, so the main loop may always read 4 bytes at p.
constexpr size_t kTailLiterals = 11;
// A 3-byte match token is the densest token: 273 output bytes for 3 block bytes.
constexpr size_t kMaxExpansion = kMaxMatch / 3;

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v; // the format is little-endian; so are the machines we build for
}

uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint16_t load16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void store32(uint8_t* p, uint32_t v) {
  std::memcpy(p, &v, 4);
}

// The hash only mixes the low 24 bits of the word, which is why the decoder may hash a position
// as soon as three bytes of it are known.
uint32_t hashWord(uint32_t v) {
  return ((v >> 12) ^ v) & kHashMask;
}

uint32_t hash3(const uint8_t* p) {
  return hashWord(p[0] | p[1] << 8 | p[2] << 16);
}

// Size of the header a block starts with. The 4-byte form also parses for lengths below 32768
// (we never write it so), so the size comes from the flag bit, not from L.
size_t headerSize(const uint8_t* block) {
  return (load16(block) & 0x8000) ? 4 : 2;
}

// Length of the match between s + q and s + p (q < p) beyond the first byte, as the byte-wise
// rule "t = 1; while s[q+t] == s[p+t] and t < tmax: ++t" computes it. tmax is at least 8 (no
// match starts in the last 10 bytes), and s[p + tmax] is always inside the source of length L.
//
// Most matches in mesh data are 3 or 4 bytes long. Deciding those with one branch per byte lets
// the processor predict the next position and run ahead; a count from a word comparison would
// make every position wait for the previous match's loads. Longer matches compare 8 bytes at a
// time while p + t + 8 stays inside the source.
size_t extendMatch(const uint8_t* s, size_t q, size_t p, size_t tmax, size_t L) {
  size_t t = 1;
  while (t < 8 && s[q + t] == s[p + t]) ++t;
  if (t < 8) return t;
  while (t < tmax && p + t + 8 <= L) {
    const uint64_t diff = load64(s + q + t) ^ load64(s + p + t);
    if (diff != 0) return std::min(t + (std::countr_zero(diff) >> 3), tmax);
    t += 8;
  }
  if (t >= tmax) return tmax;
  while (s[q + t] == s[p + t] && t < tmax) ++t;
  return t;
}

// Copies a match of len bytes from dst + from to dst + to (from < to), giving the bytes an
// ascending byte-by-byte copy gives when the ranges overlap (a repeated pattern of period
// to - from). room is the writable space from dst + to; 8-byte steps may write up to 7 bytes past
// the match when room allows, bytes that later tokens overwrite.
void copyMatch(uint8_t* dst, size_t from, size_t to, size_t len, size_t room) {
  const size_t dist = to - from;
  uint8_t* d = dst + to;
  const uint8_t* src = dst + from;
  if (len <= 8 && dist >= 8 && room >= 8) {
    // The commonest matches, 3 to 8 bytes from at least 8 back: one word whatever the length.
    std::memcpy(d, src, 8);
  } else if (len <= 4) {
    // Short matches that overlap their own output, a byte at a time.
    d[0] = src[0];
    d[1] = src[1];
    d[2] = src[2];
    if (len == 4) d[3] = src[3];
  } else if (dist >= 8 && room >= len + 8) {
    // Each step reads only bytes at least 8 back, all final before the step starts.
    for (size_t i = 0; i < len; i += 8) std::memcpy(d + i, src + i, 8);
  } else if (dist >= len) {
    std::memcpy(d, src, len);
  } else {
    // Steps of at most dist bytes keep each step's ranges apart.
    for (size_t left = len; left > 0;) {
      const size_t step = std::min(left, dist);
      std::memcpy(d, src, step);
      d += step;
      src += step;
      left -= step;
    }
  }
}

// Copies a run of n literals from in to d. avail is the number of block bytes from in, room the
// writable space from d; with enough of both, one fixed 32-byte copy replaces a variable one (the
// bytes past the run are overwritten by the tokens that follow).
void copyLiterals(uint8_t* d, const uint8_t* in, size_t n, size_t avail, size_t room) {
  if (avail >= 32 && room >= 32) {
    std::memcpy(d, in, 16);
    std::memcpy(d + 16, in + 16, 16);
  } else {
    std::memcpy(d, in, n);
  }
}

// The decoder's table has one slot past the hash range, a write-only sink no match can name:
// the lanes of an eight-position step that lie past a run's end store there, so that the step
// needs no branch per lane.
constexpr uint32_t kSpareSlot = 1u << kHashBits;

// Records count positions first, first + 1, ... whose bytes start at in, in + 1, ...; avail is the
// number of readable bytes from in (at least count + 2). Positions go in ascending order, so a
// slot keeps the latest of them.
void hashLiterals(int32_t* table, const uint8_t* in, size_t count, size_t avail, int32_t first) {
  size_t k = 0;
#if defined(__SSE2__)
  // Eight positions at a time: the hash of three bytes b0 b1 b2 is
  // (b0 | (b1 & 15) << 8) ^ (b1 >> 4 | b2 << 4), computed in 16-bit lanes. Lanes past count
  // name the spare slot; a chunk reads 10 bytes from in + k.
  const __m128i zero = _mm_setzero_si128();
  const __m128i low4 = _mm_set1_epi16(15);
  const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i spare = _mm_set1_epi16(static_cast<short>(kSpareSlot));
  for (; k < count && k + 10 <= avail; k += 8) {
    const __m128i b0 =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + k)), zero);
    const __m128i b1 =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + k + 1)), zero);
    const __m128i b2 =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + k + 2)), zero);
    const __m128i lo = _mm_or_si128(b0, _mm_slli_epi16(_mm_and_si128(b1, low4), 8));
    const __m128i hi = _mm_or_si128(_mm_srli_epi16(b1, 4), _mm_slli_epi16(b2, 4));
    const __m128i inside =
        _mm_cmplt_epi16(lanes, _mm_set1_epi16(static_cast<short>(std::min<size_t>(count - k, 8))));
    const __m128i h =
        _mm_or_si128(_mm_and_si128(inside, _mm_xor_si128(lo, hi)), _mm_andnot_si128(inside, spare));
    const int32_t at = first + static_cast<int32_t>(k);
    table[_mm_extract_epi16(h, 0)] = at;
    table[_mm_extract_epi16(h, 1)] = at + 1;
    table[_mm_extract_epi16(h, 2)] = at + 2;
    table[_mm_extract_epi16(h, 3)] = at + 3;
    table[_mm_extract_epi16(h, 4)] = at + 4;
    table[_mm_extract_epi16(h, 5)] = at + 5;
    table[_mm_extract_epi16(h, 6)] = at + 6;
    table[_mm_extract_epi16(h, 7)] = at + 7;
  }
  if (k >= count) return;
#endif
  if (avail >= count + 3) {
    for (; k < count; ++k) table[hashWord(load32(in + k))] = first + static_cast<int32_t>(k);
  } else {
    for (; k < count; ++k) table[hash3(in + k)] = first + static_cast<int32_t>(k);
  }
}

} // namespace

size_t synlzCompressBound(size_t L) {
  return L + L / 8 + 16;
}

size_t synlzCompress(const uint8_t* src, size_t L, uint8_t* dst) {
  if (L > synlzMaxLength) return 0;
  uint8_t* o = dst;
  if (L < 0x8000) {
    store16(o, static_cast<uint32_t>(L));
    o += 2;
  } else {
    store16(o, 0x8000 | (L & 0x7FFF));
    store16(o + 2, static_cast<uint32_t>(L >> 15));
    o += 4;
  }
  if (L == 0) return 2;

  // The control word collects its bits in a register and is stored at its reserved place when the
  // group closes. After the 32nd token a new group is opened even if no token follows it.
  uint8_t* ctrlAt = o;
  o += 4;
  uint32_t ctrl = 0;
  uint32_t bit = 0;
  auto closeToken = [&] {
    if (bit < 31) {
      ++bit;
      return;
    }
    store32(ctrlAt, ctrl);
    ctrlAt = o;
    o += 4;
    ctrl = 0;
    bit = 0;
  };

  // One slot per hash: the last recorded position and the word seen there, side by side so that a
  // lookup touches one cache line. An empty slot holds INT32_MAX, which the distance test below
  // always rejects (positions are at most INT32_MAX - 11), while position 0 stays a real entry.
  struct Slot {
    int32_t pos;
    uint32_t word;
  };
  constexpr int32_t kEmpty = INT32_MAX;
  Slot table[1 << kHashBits];
  std::fill(std::begin(table), std::end(table), Slot{kEmpty, 0});

  const uint8_t* s = src;
  size_t p = 0;
  if (L >= kTailLiterals) {
    const size_t pLast = L - kTailLiterals;
    while (p <= pLast) {
      const uint32_t v = load32(s + p);
      const uint32_t h = hashWord(v);
      Slot& slot = table[h];
      const int32_t q = slot.pos;
      const uint32_t prev = slot.word;
      slot.pos = static_cast<int32_t>(p);
      slot.word = v;
      if (((v ^ prev) & 0xFFFFFF) != 0 || static_cast<int32_t>(p) - q <= 2) {
        *o++ = s[p++];
      } else {
        // The first three bytes are known to match; extend from the third one.
        ctrl |= 1u << bit;
        p += 2;
        const size_t qs = static_cast<size_t>(q) + 2;
        const size_t tmax = std::min(L - p - 1, kMaxMatch - 2);
        const size_t t = extendMatch(s, qs, p, tmax, L);
        p += t;
        if (t + 2 <= kMaxShortMatch) {
          store16(o, static_cast<uint32_t>(t) | h << 4);
          o += 2;
        } else {
          store16(o, h << 4);
          o[2] = static_cast<uint8_t>(t - 16);
          o += 3;
        }
      }
      closeToken();
    }
  }
  // The tail is always literal: the decoder needs no table for it.
  while (p < L) {
    *o++ = s[p++];
    closeToken();
  }
  store32(ctrlAt, ctrl);
  return static_cast<size_t>(o - dst);
}

std::optional<uint32_t> synlzDecompressedLength(const uint8_t* block, size_t n) {
  if (n < 2) return std::nullopt;
  const uint32_t w = load16(block);
  if ((w & 0x8000) == 0) return w;
  if (n < 4) return std::nullopt;
  return (w & 0x7FFF) | static_cast<uint32_t>(load16(block + 2)) << 15;
}

SynlzDecodeResult synlzDecompress(const uint8_t* block, size_t n, uint8_t* dst, size_t capacity) {
  const std::optional<uint32_t> header = synlzDecompressedLength(block, n);
  if (!header) return {SynlzStatus::TruncatedHeader, 0};
  const size_t L = *header;
  if (L == 0) return {SynlzStatus::Ok, 0};
  const size_t hdr = headerSize(block);
  if (L > (n - hdr) * kMaxExpansion) return {SynlzStatus::LengthTooLarge, 0};
  if (capacity < L) return {SynlzStatus::DestinationTooSmall, 0};

  const uint8_t* in = block + hdr;
  const uint8_t* const inEnd = block + n;
  // -1 marks an empty slot; position 0 is a real entry.
  int32_t table[kSpareSlot + 1];
  std::fill(std::begin(table), std::end(table), -1);

  // o: bytes produced so far. next: the first position neither recorded nor skipped (positions
  // inside a match are skipped). A position can be recorded once its three bytes exist, so after
  // a literal the positions o - 2 and o - 1 are still pending; no match can name their slots.
  size_t o = 0;
  size_t next = 0;
  // Records the pending positions below upTo from the bytes already in dst. Byte loads: a word
  // load across bytes that several recent stores wrote would wait for all of them to retire.
  auto recordFromOutput = [&](size_t upTo) {
    for (; next < upTo; ++next) table[hash3(dst + next)] = static_cast<int32_t>(next);
  };
  while (o < L) {
    if (inEnd - in < 4) return {SynlzStatus::Truncated, 0};
    uint64_t ctrl = load32(in); // 64 bits wide so that a shift by 32 is defined
    in += 4;
    size_t bitsLeft = 32;
    while (bitsLeft > 0 && o < L) {
      if ((ctrl & 1) == 0) {
        // A run of literals is copied at once; the run never reaches past L, so bytes after the
        // block's last token are never taken for literals.
        const size_t run = std::min({size_t(std::countr_zero(ctrl)), bitsLeft, L - o});
        const size_t avail = static_cast<size_t>(inEnd - in);
        if (avail < run) return {SynlzStatus::Truncated, 0};
        copyLiterals(dst + o, in, run, avail, L - o);
        const size_t end = o + run;
        if (end >= 3) {
          const size_t upTo = end - 2;
          recordFromOutput(std::min(upTo, o));
          // The run's own positions hash from the block, whose bytes no recent store wrote:
          // position o + k starts at in + k.
          if (next < upTo) {
            const size_t count = upTo - o;
            hashLiterals(table, in, count, avail, static_cast<int32_t>(o));
            next = upTo;
          }
        }
        in += run;
        o = end;
        bitsLeft -= run;
        ctrl >>= run;
        continue;
      }
      if (inEnd - in < 2) return {SynlzStatus::Truncated, 0};
      const uint32_t w = load16(in);
      in += 2;
      size_t len = (w & 15) + 2;
      if ((w & 15) == 0) {
        if (in == inEnd) return {SynlzStatus::Truncated, 0};
        len = *in++ + size_t{18};
      }
      const uint32_t h = w >> 4;
      const int32_t q = table[h];
      // A table built by this decoder only ever holds positions at least 3 back; the distance
      // test is kept so that no copy can ever read a byte it has not written.
      if (q < 0 || o - static_cast<size_t>(q) < kMinMatch) return {SynlzStatus::BadMatch, 0};
      if (len > L - o) return {SynlzStatus::MatchPastEnd, 0};
      if (next < o) {
        // After literals the two positions before the match are pending; their bytes reach
        // into the match, whose first two bytes are those at q. Reading them there and before
        // the copy keeps the hashes off the copy's stores.
        const uint32_t m0 = dst[q], m1 = dst[q + 1], b1 = dst[o - 1];
        if (next + 2 == o) table[hashWord(dst[o - 2] | b1 << 8 | m0 << 16)] = int32_t(o - 2);
        table[hashWord(b1 | m0 << 8 | m1 << 16)] = int32_t(o - 1);
      }
      copyMatch(dst, static_cast<size_t>(q), o, len, L - o);
      // Record the match's first position and skip the ones inside it. The first position
      // hashes to h without looking: its three bytes are those at q, and every position in the
      // table hashes to its slot.
      table[h] = static_cast<int32_t>(o);
      o += len;
      next = o;
      ctrl >>= 1;
      --bitsLeft;
    }
  }
  return {SynlzStatus::Ok, static_cast<uint32_t>(L)};
}

SynlzDecoded synlzDecompress(std::span<const uint8_t> block) {
  SynlzDecoded result;
  const std::optional<uint32_t> header = synlzDecompressedLength(block.data(), block.size());
  if (!header) {
    result.status = SynlzStatus::TruncatedHeader;
    return result;
  }
  // Refuse impossible lengths before allocating; synlzDecompress repeats this check.
  const size_t hdr = headerSize(block.data());
  if (*header > (block.size() - hdr) * kMaxExpansion) {
    result.status = SynlzStatus::LengthTooLarge;
    return result;
  }
  result.bytes.resize(*header);
  const SynlzDecodeResult r =
      synlzDecompress(block.data(), block.size(), result.bytes.data(), result.bytes.size());
  result.status = r.status;
  if (!r.ok()) result.bytes.clear();
  return result;
}

std::vector<uint8_t> synlzCompressFramed(std::span<const uint8_t> src) {
  if (src.size() > synlzMaxLength) return {};
  std::vector<uint8_t> out(4 + synlzCompressBound(src.size()));
  const size_t n = synlzCompress(src.data(), src.size(), out.data() + 4);
  if (n > static_cast<size_t>(INT32_MAX)) return {};
  store32(out.data(), static_cast<uint32_t>(n));
  out.resize(4 + n);
  return out;
}

SynlzDecoded synlzDecompressFramed(std::span<const uint8_t> stream) {
  SynlzDecoded result;
  if (stream.size() < 4) {
    result.status = SynlzStatus::FrameTruncated;
    return result;
  }
  const int32_t count = static_cast<int32_t>(load32(stream.data()));
  if (count < 0) {
    result.status = SynlzStatus::FrameNegativeSize;
    return result;
  }
  if (static_cast<size_t>(count) > stream.size() - 4) {
    result.status = SynlzStatus::FrameTruncated;
    return result;
  }
  return synlzDecompress(stream.subspan(4, static_cast<size_t>(count)));
}

const char* synlzStatusText(SynlzStatus status) {
  switch (status) {
  case SynlzStatus::Ok:
    return "No error.";
  case SynlzStatus::TruncatedHeader:
    return "The compressed block is too short to hold its length header.";
  case SynlzStatus::LengthTooLarge:
    return "The compressed block claims a length it cannot hold.";
  case SynlzStatus::DestinationTooSmall:
    return "The output buffer is smaller than the compressed block's length.";
  case SynlzStatus::Truncated:
    return "The compressed block ends too early.";
  case SynlzStatus::BadMatch:
    return "The compressed block is corrupt: a match refers to no earlier data.";
  case SynlzStatus::MatchPastEnd:
    return "The compressed block is corrupt: a match runs past the end of the data.";
  case SynlzStatus::FrameTruncated:
    return "The compressed stream is shorter than its size field says.";
  case SynlzStatus::FrameNegativeSize:
    return "The compressed stream has a negative size field.";
  }
  return "Unknown SynLZ error.";
}

} // namespace kerovan
