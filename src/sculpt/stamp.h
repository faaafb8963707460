// Stamp brush and heightmap: a picture turned into a grid of heights that displaces vertices
// along their normals by what lies under their texture coordinates.
//
// A pixel's height is its colour read as one 24-bit number, (r + 256 g + 65536 b) / 10000, so blue
// dominates and there is no grey level: 0..1677. The picture is sampled once into a grid of
// (W + 1) x (H + 1) heights whose last column and row lie just outside the picture and read 0; a
// vertex reads the cell nearest its UV, with v counted from the bottom, and coordinates past the
// grid's edges read the edge.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/image_bmp.h"
#include "io/whole_file.h"
#include "scene/types.h"
#include "sculpt/stroke.h"

namespace kerovan {

// Height of one pixel: (r + 256 g + 65536 b) / 10000, integer division.
int32_t stampImageValue(uint8_t r, uint8_t g, uint8_t b);

// Heights of (W + 1) x (H + 1) cells, row-major, row 0 at the top of the picture: either sampled
// into `values`, or read from `source` cell by cell (see shareStampGrid).
struct TStampGrid {
  int32_t W = 0, H = 0;
  std::vector<int32_t> values;
  std::shared_ptr<const Picture> source;
  // The height at column x (0..W), row y (0..H); 0 outside the grid or when it holds no values.
  int32_t at(int32_t x, int32_t y) const;
};

// The largest grid side sampleStampGrid builds.
inline constexpr int32_t kMaxStampGridSide = 16384;

// Cell (x, y) takes the height of the picture's pixel at column pw x / W, row ph y / H (rows from
// the top, truncated); the column x = W and the row y = H fall outside the picture and read 0, as
// does every cell of a picture whose pixels do not match its size. W or H outside
// 1..kMaxStampGridSide gives an empty grid.
TStampGrid sampleStampGrid(const Picture& picture, int32_t W, int32_t H);
// The same cells without sampling them: each is computed from the shared picture when it is read.
// A stamp step reads a footprint's worth of cells, while sampling a large picture at its own size
// took seconds and four bytes a pixel on top of the picture.
TStampGrid shareStampGrid(std::shared_ptr<const Picture> picture, int32_t W, int32_t H);

// The height under `uv`: column round(W u), row H - round(H v) - 1, rounded half away from zero
// and clamped to the grid (a NaN coordinate reads index 0). 0 for an empty grid.
int32_t lookupStamp(const TStampGrid& grid, TGLUV uv);

// One stamp step in the common brush frame (both halves, no falloff): every accepted vertex moves
// along its own normal by height x 4 x Strength, the height read at the vertex's own UV in both
// halves (0 for a vertex without a UV entry). Every accepted vertex is appended to `touched`,
// a height of 0 included.
void stampBrushStep(TGeosphera& mesh, const std::vector<int32_t>& footprint, const TBrushInput& in,
                    const TStampGrid& grid, std::vector<int32_t>& touched);

struct THeightmapResult {
  bool ok = true;
  std::optional<std::string> error;
};

// Moves every vertex (frozen ones too) along its normal by height x 4 x `amount`, the height read
// at its UV (0 without a UV entry; a vertex without a normal entry stays), then recomputes all
// normals. The error is that of the normal pass.
THeightmapResult heightmapDisplace(TGeosphera& mesh, const TStampGrid& grid, double amount);

// The stamp picture, kept between loads: a file is read and decoded again only when its path,
// size or modification time differ from those of the last read. One picture is kept at a time;
// a load that gives nothing drops it. The pointer returned stays valid until the next load or
// the cache's end.
//
// A read that failed is remembered like one that succeeded, so an unchanged file that cannot be
// decoded is not read again on every brush step.
class StampPictureCache {
public:
  // The picture at `file`, its reader chosen by the name's ending (from its last dot), exactly:
  // ".bmp" ".BMP" bitmaps, ".jpg" ".jpeg" JPEG, ".png" ".PNG" PNG, ".tga" ".TGA" TGA, ".gif"
  // ".GIF" ".tif" ".tiff" through `otherFormats` (nothing when it is unset). nullptr for any other
  // ending and for a file that cannot be read or decoded.
  const Picture* load(const std::filesystem::path& file);
  // The picture at `file` read as a bitmap whatever its name; nullptr when it is not one.
  const Picture* loadBitmap(const std::filesystem::path& file);

  // Reader of the formats the core has no codec for (the window program sets the toolkit's).
  std::function<std::optional<Picture>(const std::filesystem::path&)> otherFormats;

  // The picture the last load gave, shared (null when it gave nothing).
  std::shared_ptr<const Picture> shared() const { return picture_; }
  // Why the last load gave nothing: the reader's message, or that the file could not be opened
  // or has no reader here; empty after a load that gave a picture.
  const std::string& error() const { return error_; }

  // Number of times a reader was run, for tests and diagnostics.
  int64_t decodes() const { return decodes_; }

private:
  enum class Reader { None, Bitmap, Jpeg, Png, Tga, Other };
  const Picture* loadWith(const std::filesystem::path& file, Reader reader);

  std::filesystem::path path_;
  Reader reader_ = Reader::None;
  FileVersion version_;
  std::shared_ptr<const Picture> picture_; // null: nothing kept, or the last read failed
  std::string error_;
  int64_t decodes_ = 0;
};

} // namespace kerovan
