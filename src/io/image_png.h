// PNG through libpng: 8-bit RGB or RGBA encoding, and decoding of any PNG libpng reads into 8-bit
// RGB or RGBA.
#pragma once

#include <string>
#include <string_view>

#include "io/image_bmp.h"

namespace kerovan {

// An 8-bit RGB (3 channels) or RGBA (4 channels) PNG without time or text chunks, so the same
// picture always gives the same bytes.
std::string encodePng(const Picture& picture);

// Any PNG into a 3-channel (no transparency) or 4-channel picture; palettes and greyscale are
// expanded and 16-bit samples cut to 8. False with `error` set on damaged or foreign data.
bool decodePng(std::string_view bytes, Picture& picture, std::string& error);

} // namespace kerovan
