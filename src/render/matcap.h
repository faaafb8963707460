// Matcaps ("material captures"): the picture of a lit sphere seen from the front. A surface point
// takes the colour the sphere shows where the point's view-space normal points, so the light and
// the material of the picture turn with the view. The viewport and the renders draw with one when
// the user picks it in place of the light.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "io/image_bmp.h"
#include "texture/texture_loader.h"

namespace kerovan {

// The pictures that come with the program: the choice's caption, the command line's name for it
// and the data file it is read from.
struct TMatcapPreset {
  const char* caption;
  const char* key;
  const char* file;
};
inline constexpr std::array<TMatcapPreset, 6> kMatcapPresets = {{
    {"Clay", "clay", "matcap_clay.png"},
    {"Red Wax", "red-wax", "matcap_red_wax.png"},
    {"Jade", "jade", "matcap_jade.png"},
    {"Chrome", "chrome", "matcap_chrome.png"},
    {"Skin", "skin", "matcap_skin.png"},
    {"Soft White", "soft-white", "matcap_soft_white.png"},
}};

// The preset whose key is `key` (exactly), or -1.
int matcapPresetByKey(std::string_view key);

// The largest side a matcap texture keeps; larger pictures are averaged down by a whole factor.
inline constexpr int32_t kMaxMatcapSide = 1024;

// The texture of a matcap picture (rows from the top, 3 or 4 channels): its centred square (a
// sphere is round, so a wider or taller picture's extra columns or rows are cut off evenly), as
// RGB rows from the bottom so that the picture's top is the normal pointing up, averaged down to
// at most kMaxMatcapSide. Alpha is dropped. An empty picture gives an empty texture.
TTexturePixels matcapTexture(const Picture& picture);

// A matcap read from `file` by the name's ending (BMP, JPEG, PNG, TGA, and what `otherFormats`
// reads when it is set), or the message that says why it cannot be used.
struct MatcapLoad {
  std::optional<TTexturePixels> texture;
  std::string error;
};
MatcapLoad
loadMatcap(const std::filesystem::path& file,
           std::function<std::optional<Picture>(const std::filesystem::path&)> otherFormats = {});

} // namespace kerovan
