#include "io/image_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <jpeglib.h>

namespace kerovan {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the
// caller with the message kept.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

void quiet(j_common_ptr, int) {}

} // namespace

// The picture and the output buffer are set up before setjmp, and nothing with a destructor is
// created between setjmp and a possible longjmp.
std::string encodeJpeg(const Picture& p, int quality) {
  std::vector<uint8_t> row(static_cast<size_t>(p.width) * 3);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct info{};
  ErrorManager error{};
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = onError;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(p.width);
  info.image_height = static_cast<JDIMENSION>(p.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const int32_t y = static_cast<int32_t>(info.next_scanline);
    for (int32_t x = 0; x < p.width; ++x)
      for (int c = 0; c < 3; ++c) row[static_cast<size_t>(x) * 3 + c] = p.at(x, y)[c];
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

bool decodeJpeg(std::string_view bytes, Picture& picture, std::string& error) {
  Picture p;
  jpeg_decompress_struct info{};
  ErrorManager e{};
  info.err = jpeg_std_error(&e.base);
  e.base.error_exit = onError;
  e.base.emit_message = quiet;
  if (setjmp(e.jump)) {
    jpeg_destroy_decompress(&info);
    error = e.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (!pictureSizeAllowed(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    error = "JPEG size out of range";
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  p.width = static_cast<int32_t>(info.output_width);
  p.height = static_cast<int32_t>(info.output_height);
  p.channels = 3;
  p.pixels.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {p.pixels.data() + static_cast<size_t>(info.output_scanline) * p.width * 3};
    jpeg_read_scanlines(&info, rows, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  picture = std::move(p);
  return true;
}

} // namespace kerovan
