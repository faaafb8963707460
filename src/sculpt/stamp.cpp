/*
 * Turns a picture into a grid of heights and pushes mesh vertices along their normals by the
 * height found under their UV. The brush step and the whole-mesh pass share one lookup, which
 * works alike on a sampled grid and on one that reads its picture on demand. The cache supplies
 * pictures: a reader is chosen first, then one routine compares the file with the last read and
 * decodes only on a difference. Both grid makers check the pixel buffer against its stated size
 * before taking heights from it.
 */
#include "sculpt/stamp.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <tbb/parallel_for.h>

#include "io/image_jpeg.h"
#include "io/image_png.h"
#include "io/image_tga.h"
#include "scene/geometry.h"

namespace kerovan {

namespace {

// Below this many vertices the parallel displacement is not worth its start-up.
constexpr size_t kParallelGrain = 16384;

bool pixelsMatchSize(const Picture& p) {
  if (p.width <= 0 || p.height <= 0 || (p.channels != 3 && p.channels != 4)) return false;
  return p.pixels.size() == static_cast<size_t>(p.width) * static_cast<size_t>(p.height) *
                                static_cast<size_t>(p.channels);
}

// round(size x coordinate) clamped to 0..size; NaN reads 0.
int32_t gridIndex(int32_t size, double scaled) {
  // Must come before the clamp, which passes NaN through, and converting NaN to an integer is
  // undefined. Clamping while still in double keeps huge and infinite values convertible too.
  if (std::isnan(scaled)) return 0;
  return static_cast<int32_t>(std::clamp(scaled, 0.0, static_cast<double>(size)));
}

int32_t heightAt(const TGeosphera& mesh, const TStampGrid& grid, size_t v) {
  return v < mesh.UV.size() ? lookupStamp(grid, mesh.UV[v]) : 0;
}

} // namespace

// White gives 16777215 / 10000 = 1677, pure blue 1671, pure green 6 and pure red 0.
int32_t stampImageValue(uint8_t r, uint8_t g, uint8_t b) {
  return (int32_t(r) + 256 * int32_t(g) + 65536 * int32_t(b)) / 10000;
}

int32_t TStampGrid::at(int32_t x, int32_t y) const {
  if (x < 0 || x > W || y < 0 || y > H) return 0;
  if (source) {
    // Truncated in 64 bits, since width x column can pass the int32 range. With 4 pixels across W
    // = 8, x = 3 reads pixel 1, while x = 8 gives 4, past the last pixel, and reads 0.
    const int64_t column = int64_t(source->width) * x / W, row = int64_t(source->height) * y / H;
    if (column >= source->width || row >= source->height) return 0;
    const uint8_t* p = source->at(static_cast<int32_t>(column), static_cast<int32_t>(row));
    return stampImageValue(p[0], p[1], p[2]);
  }
  const size_t i = static_cast<size_t>(y) * (static_cast<size_t>(W) + 1) + static_cast<size_t>(x);
  // An empty grid (W = H = 0) lets cell (0, 0) through the range test above, and a shared grid
  // refused its picture has no values either; the size test makes both read 0.
  return i < values.size() ? values[i] : 0;
}

TStampGrid sampleStampGrid(const Picture& picture, int32_t W, int32_t H) {
  TStampGrid grid;
  if (W <= 0 || H <= 0 || W > kMaxStampGridSide || H > kMaxStampGridSide) return grid;
  grid.W = W, grid.H = H;
  const size_t columns = static_cast<size_t>(W) + 1;
  // Cells skipped below keep this 0: the last row, the last column, and the whole grid when the
  // picture is refused.
  grid.values.assign(columns * (static_cast<size_t>(H) + 1), 0);
  if (!pixelsMatchSize(picture)) return grid;
  const int64_t pw = picture.width, ph = picture.height;
  for (int32_t y = 0; y <= H; ++y) {
    const int64_t row = ph * y / H;
    if (row >= ph) continue;
    int32_t* out = grid.values.data() + static_cast<size_t>(y) * columns;
    for (int32_t x = 0; x <= W; ++x) {
      const int64_t column = pw * x / W;
      if (column >= pw) continue;
      const uint8_t* p = picture.at(static_cast<int32_t>(column), static_cast<int32_t>(row));
      out[x] = stampImageValue(p[0], p[1], p[2]);
    }
  }
  return grid;
}

TStampGrid shareStampGrid(std::shared_ptr<const Picture> picture, int32_t W, int32_t H) {
  TStampGrid grid;
  if (W <= 0 || H <= 0 || W > kMaxStampGridSide || H > kMaxStampGridSide) return grid;
  grid.W = W, grid.H = H;
  // A picture whose pixels do not match its size reads 0 everywhere, as when sampled.
  if (picture && pixelsMatchSize(*picture)) grid.source = std::move(picture);
  return grid;
}

int32_t lookupStamp(const TStampGrid& grid, TGLUV uv) {
  const double w = grid.W, h = grid.H;
  const int32_t column = gridIndex(grid.W, std::round(w * uv.u));
  // With H = 4, v = 0 gives row 3, the bottom of the picture, v = 0.5 gives row 1, and v = 1 gives
  // -1, clamped to row 0. A v of -0.25 reaches row 4, which reads 0.
  const int32_t row = gridIndex(grid.H, h - std::round(h * uv.v) - 1);
  return grid.at(column, row);
}

void stampBrushStep(TGeosphera& mesh, const std::vector<int32_t>& footprint, const TBrushInput& in,
                    const TStampGrid& grid, std::vector<int32_t>& touched) {
  auto& V = mesh.Vertices;
  const auto& N = mesh.Normals;
  // The rule ignores the distance arguments, so the rim moves as far as the centre. With symmetry
  // on, a vertex within both radii is moved and listed twice, the second radius test using its
  // already moved position.
  runBrushFrame(mesh, footprint, in, touched, false, [&](int32_t v, const THalf&, float, float) {
    const size_t i = static_cast<size_t>(v);
    const float k = static_cast<float>(heightAt(mesh, grid, i)) * 4 * in.Strength;
    V[i].x += N[i].x * k, V[i].y += N[i].y * k, V[i].z += N[i].z * k;
    return RuleResult::Moved;
  });
}

THeightmapResult heightmapDisplace(TGeosphera& mesh, const TStampGrid& grid, double amount) {
  // The shortest array sets the limit, so the loop can index all of them unchecked; a negative
  // count becomes 0.
  const size_t n = std::min({static_cast<size_t>(std::max(mesh.VertexCount, 0)),
                             mesh.Vertices.size(), mesh.Normals.size()});
  TGLCoord* V = mesh.Vertices.data();
  const TGLCoord* N = mesh.Normals.data();
  // Each pass writes only its own vertex and reads normals nobody changes meanwhile, so the ranges
  // need no locking.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kParallelGrain), [&](auto range) {
    for (size_t i = range.begin(); i < range.end(); ++i) {
      const int32_t height = heightAt(mesh, grid, i);
      if (height == 0) continue;
      const double k = static_cast<double>(height) * 4 * amount;
      V[i] = {static_cast<float>(V[i].x + N[i].x * k), static_cast<float>(V[i].y + N[i].y * k),
              static_cast<float>(V[i].z + N[i].z * k)};
    }
  });
  THeightmapResult result;
  // Has to wait until every vertex has moved, because the displacement reads the old normals. On
  // an error nothing here moves the vertices back.
  result.error = allNormals(mesh);
  result.ok = !result.error.has_value();
  return result;
}

const Picture* StampPictureCache::load(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const size_t dot = name.rfind('.');
  // A view into `name`, which must outlive it; calling substr on the string itself would leave the
  // view on a destroyed temporary.
  const std::string_view ending =
      dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
  Reader reader = Reader::None;
  if (ending == ".bmp" || ending == ".BMP") {
    reader = Reader::Bitmap;
  } else if (ending == ".jpg" || ending == ".jpeg") {
    reader = Reader::Jpeg;
  } else if (ending == ".png" || ending == ".PNG") {
    reader = Reader::Png;
  } else if (ending == ".tga" || ending == ".TGA") {
    reader = Reader::Tga;
  } else if (ending == ".gif" || ending == ".GIF" || ending == ".tif" || ending == ".tiff") {
    if (otherFormats) {
      reader = Reader::Other;
    } else {
      // Dropping the key along with the picture makes shared() null and forces a fresh read once a
      // reader has been set.
      path_.clear(), reader_ = Reader::None, picture_.reset();
      error_ = "The picture " + file.string() + " cannot be read: there is no reader for " +
               std::string(ending) + " pictures here.";
      return nullptr;
    }
  }
  return loadWith(file, reader);
}

const Picture* StampPictureCache::loadBitmap(const std::filesystem::path& file) {
  return loadWith(file, Reader::Bitmap);
}

const Picture* StampPictureCache::loadWith(const std::filesystem::path& file, Reader reader) {
  const std::optional<FileVersion> current =
      reader == Reader::None ? std::nullopt : fileVersion(file);
  // The reader is part of the key, so a file first read as PNG is read again when asked for as a
  // bitmap. A remembered failure returns null here with its error message still in place.
  if (current && reader == reader_ && *current == version_ && file == path_) {
    return picture_ ? picture_.get() : nullptr;
  }
  // Whatever happens below, the picture kept so far is not the answer any more.
  reader_ = Reader::None;
  picture_.reset();
  error_.clear();
  if (reader == Reader::None) {
    error_ = "The picture " + file.string() + " cannot be read: no reader takes its name.";
    return nullptr;
  }
  if (!current) {
    error_ = "Cannot open " + file.string() + ".";
    return nullptr;
  }

  FileVersion version = *current;
  std::optional<Picture> picture;
  if (reader == Reader::Other) {
    // The outside reader opens the file itself, so the size limit is applied beforehand, from the
    // file's recorded size.
    if (version.size >= 0 && static_cast<uint64_t>(version.size) <= kMaxPictureFileBytes) {
      ++decodes_;
      picture = otherFormats(file);
      if (!picture) error_ = "The picture " + file.string() + " cannot be read.";
    } else {
      error_ = "The picture " + file.string() + " is too large.";
    }
  } else {
    std::string bytes;
    const FileRead read = readWholeFile(file, bytes, kMaxPictureFileBytes, &version);
    // Returns before the key is stored, so a file that could not be opened is tried again on the
    // next call.
    if (read == FileRead::NotOpened) {
      error_ = "Cannot open " + file.string() + ".";
      return nullptr;
    }
    if (read == FileRead::Read) {
      ++decodes_;
      Picture decoded;
      std::string error;
      const bool ok = reader == Reader::Bitmap ? decodeBmp(bytes, decoded, error)
                      : reader == Reader::Jpeg ? decodeJpeg(bytes, decoded, error)
                      : reader == Reader::Tga  ? decodeTga(bytes, decoded, error)
                                               : decodePng(bytes, decoded, error);
      if (ok)
        picture = std::move(decoded);
      else
        error_ = "The picture " + file.string() + " cannot be read: " + error + ".";
    } else {
      error_ = "The picture " + file.string() + " cannot be read whole.";
    }
  }
  if (picture && !pixelsMatchSize(*picture)) {
    picture.reset();
    error_ = "The picture " + file.string() + " cannot be read.";
  }
  // Stored after a failed decode as well, which is what stops an unchanged bad file from being
  // decoded again.
  path_ = file;
  reader_ = reader;
  version_ = version;
  // Shared ownership lets a grid made by shareStampGrid keep its picture after the cache has moved
  // on to another.
  if (picture) picture_ = std::make_shared<const Picture>(std::move(*picture));
  return picture_ ? picture_.get() : nullptr;
}

} // namespace kerovan
