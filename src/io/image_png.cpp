/*
 * Converts pictures to and from PNG in memory, with libpng doing its input and output through
 * callbacks on a string. Both directions follow the same path: create the libpng structs, set the
 * jump target, attach the callback, then pass libpng one pointer per picture row. A libpng error
 * is copied into an ErrorText and jumps back to the setjmp branch, which frees the structs; the
 * encoder then returns an empty string, the decoder false with a message.
 */
#include "io/image_png.h"

#include <cstring>
#include <utility>

#include <png.h>

namespace kerovan {

namespace {

struct Writer {
  std::string out;
};

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<Writer*>(png_get_io_ptr(png))
      ->out.append(reinterpret_cast<const char*>(data), length);
}
// Passed in place of null, for which libpng would install its stdio flush and treat the Writer as
// a FILE.
void flushNothing(png_structp) {}

struct Reader {
  std::string_view bytes;
  size_t at = 0;
};

void readBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // `at` never passes the end, so the subtraction cannot wrap.
  if (length > r->bytes.size() - r->at) png_error(png, "PNG data cut short");
  std::memcpy(data, r->bytes.data() + r->at, length);
  r->at += length;
}

// With a null handler libpng would print warnings to stderr.
void quietWarning(png_structp, png_const_charp) {}

struct ErrorText {
  char text[200] = {};
};

[[noreturn]] void onError(png_structp png, png_const_charp message) {
  auto* e = static_cast<ErrorText*>(png_get_error_ptr(png));
  // Copies at most 199 characters; the zeroed last byte keeps a longer message terminated.
  std::strncpy(e->text, message, sizeof e->text - 1);
  png_longjmp(png, 1);
}

} // namespace

// Everything with a destructor is created before setjmp.
std::string encodePng(const Picture& p) {
  Writer writer;
  ErrorText error;
  std::vector<png_bytep> rows(static_cast<size_t>(p.height));
  for (int32_t y = 0; y < p.height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(p.at(0, y));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onError, quietWarning);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &writer, writeBytes, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
               p.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // A member is not moved implicitly on return, so without std::move the whole file would be
  // copied.
  return std::move(writer.out);
}

bool decodePng(std::string_view bytes, Picture& picture, std::string& error) {
  Reader reader{bytes, 0};
  ErrorText text;
  Picture p;
  std::vector<png_bytep> rows;
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8)) {
    error = "not a PNG file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &text, onError, quietWarning);
  if (!png) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = text.text[0] ? text.text : "damaged PNG file";
    return false;
  }
  // Reading starts at offset 0, so libpng reads the signature again.
  png_set_read_fn(png, &reader, readBytes);
  png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!pictureSizeAllowed(width, height)) png_error(png, "PNG size out of range");
  // Deflate packs at most 1032 bytes into one (a longest match in the shortest code), so a file
  // too small to hold the picture's samples even so is cut short or lying about its size: refused
  // before the picture is allocated.
  const uint64_t sampleBits =
      uint64_t(width) * height * png_get_bit_depth(png, info) * png_get_channels(png, info);
  // Uses the file's own depth and channels, before expansion: 1000 x 1000 in 8-bit RGB is
  // 3,000,000 bytes, so 2906 bytes of file are refused and 2907 pass.
  if (sampleBits / 8 > uint64_t(bytes.size()) * 1032) png_error(png, "PNG data cut short");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_packing(png);
  // Applies the transformations above to `info`; the channel count read next is then that of the
  // output rows, such as 4 for a palette with transparency.
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  if (channels != 3 && channels != 4) png_error(png, "unexpected PNG layout");
  p.width = static_cast<int32_t>(width);
  p.height = static_cast<int32_t>(height);
  p.channels = channels;
  p.pixels.resize(static_cast<size_t>(width) * height * static_cast<size_t>(channels));
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = p.at(0, static_cast<int32_t>(y));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // Assigned only after the end chunk was read, so a failed decode leaves the caller's picture
  // untouched.
  picture = std::move(p);
  return true;
}

} // namespace kerovan
