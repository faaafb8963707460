// The generated pictures: brush alpha images, stamp presets, the default texture, the six
// environment faces, and the program's own artwork (splash, about, cursors, icon, installer
// images, licence text).
#pragma once

#include <string>
#include <vector>

#include "io/image_bmp.h"

namespace kerovan::assets {

struct NamedPicture {
  std::string file;
  Picture picture;
};

// 32-bit brush images, white with the shape in alpha, 128 x 128.
std::vector<NamedPicture> brushImages();
// 24-bit grey stamp presets, 256 x 256.
std::vector<NamedPicture> stampImages();
// White 512 x 512.
Picture defaultTexture();
// The faces "xpos" .. "zneg" (without extension) of one studio environment, `size` square.
std::vector<NamedPicture> cubeMapFaces(int size);
// The six matcaps (lit spheres, the top of the picture facing up), `size` square, under the file
// names of the program's presets.
std::vector<NamedPicture> matcapImages(int size);

// `hero` is a rendered figure placed on the splash and the about picture.
Picture splashPicture(const Picture& hero);
Picture aboutPicture(const Picture& hero);
// 32 x 32 RGBA cursors "ROTATE", "SCALE", "MOVE" (hot spot in the centre).
std::vector<NamedPicture> cursorImages();
// 128 x 128 RGBA program icon.
Picture programIcon();
// Installer images: the 160 x 314 column and the 64 x 63 header picture.
Picture wizardBigPicture(const Picture& hero);
Picture wizardSmallPicture();
// The licence in RTF.
std::string licenceRtf();

} // namespace kerovan::assets
