// SynLZ on arbitrary bytes: decoding hostile blocks must fail cleanly, and compressing any input
// must decode back to it exactly.
#include "io/synlz.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kerovan;

static void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_synlz: %s\n", what);
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // (a) The input as a raw block, as a framed stream, and into a short caller buffer.
  const SynlzDecoded decoded = synlzDecompress({data, size});
  if (decoded.ok()) {
    check(decoded.bytes.size() == *synlzDecompressedLength(data, size), "length differs");
  }
  (void)synlzDecompressFramed({data, size});
  static uint8_t small[4096];
  const SynlzDecodeResult r = synlzDecompress(data, size, small, sizeof small);
  if (!decoded.ok()) {
    check(!r.ok(), "buffer form accepts what the vector form refuses");
  } else if (decoded.bytes.size() > sizeof small) {
    check(r.status == SynlzStatus::DestinationTooSmall, "short buffer not refused");
  } else {
    check(r.ok() && r.length == decoded.bytes.size(), "buffer form refuses a good block");
    check(r.length == 0 || std::memcmp(small, decoded.bytes.data(), r.length) == 0,
          "buffer and vector forms differ");
  }

  // (b) The input as a source: the round trip must restore it byte for byte.
  std::vector<uint8_t> block(synlzCompressBound(size));
  block.resize(synlzCompress(data, size, block.data()));
  const SynlzDecoded back = synlzDecompress(block);
  check(back.ok(), "own block refused");
  check(back.bytes.size() == size && (size == 0 || std::memcmp(back.bytes.data(), data, size) == 0),
        "round trip differs");
  return 0;
}
