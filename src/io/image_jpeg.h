// JPEG through libjpeg(-turbo): baseline encoding of pictures and decoding of any JPEG the library
// reads, with the library's errors turned into error texts.
#pragma once

#include <string>
#include <string_view>

#include "io/image_bmp.h"

namespace kerovan {

// Baseline JPEG of a 3-channel picture (alpha of a 4-channel picture is dropped), 4:2:0 chroma,
// `quality` 1..100. The same picture always gives the same bytes.
std::string encodeJpeg(const Picture& picture, int quality);

// Any JPEG into a 3-channel picture (greyscale is expanded). False with `error` set on damaged or
// foreign data, and when the file or a scan's coded data ends before the last block (rather than a
// picture filled out with grey), and before decoding when the file has fewer bytes than an eighth
// of the picture's 8 x 8 blocks (Huffman coding spends at least a bit on each; arithmetic coding
// can spend less on flat areas, and such files are refused too).
bool decodeJpeg(std::string_view bytes, Picture& picture, std::string& error);

} // namespace kerovan
