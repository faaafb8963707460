// Truevision TGA: uncompressed true-colour writing, uncompressed and run-length decoding.
#pragma once

#include <string>
#include <string_view>

#include "io/image_bmp.h"

namespace kerovan {

// An uncompressed true-colour TGA (image type 2) of 24 or 32 bits from a 3- or 4-channel picture,
// bottom row first (origin at the lower left), pixels stored blue, green, red (, alpha); a 32-bit
// file declares 8 alpha bits.
std::string encodeTga(const Picture& picture);

// Image types 2 and 10 with 24 or 32 bits, either origin, into a 3- or 4-channel picture. The
// image identification field is skipped. False with `error` set otherwise or on short data.
bool decodeTga(std::string_view bytes, Picture& picture, std::string& error);
// The same, with the kind of refusal (DecodeFault::None on success), tested in this order:
// HeaderCutShort (under 18 bytes), UnsupportedKind (image type not 2 or 10), ColourMapped (a colour
// map is declared), UnsupportedDepth, SizeOutOfRange, then DataCutShort or Damaged (a run-length
// packet reaching past the last pixel).
DecodeFault decodeTgaWithFault(std::string_view bytes, Picture& picture, std::string& error);

} // namespace kerovan
