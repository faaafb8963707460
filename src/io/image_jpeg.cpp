#include "io/image_jpeg.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include <jpeglib.h>
// jerror.h after jpeglib.h: it names the warning codes onWarning looks for.
#include <jerror.h>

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

// Warnings (level -1) are let pass, except the two that say data is missing: the file ends, or a
// scan's coded data ends, before the last block. The library would fill the rest with grey and
// call it a success; a picture missing its lower rows is not one to hand on, and a few bytes with
// a header claiming a huge size would make one at great cost.
void onWarning(j_common_ptr info, int level) {
  if (level != -1) return;
  if (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER) onError(info);
}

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
  // On the heap: after a longjmp, automatic objects changed since setjmp have no reliable value,
  // and the picture changes with every row.
  const auto p = std::make_unique<Picture>();
  jpeg_decompress_struct info{};
  ErrorManager e{};
  info.err = jpeg_std_error(&e.base);
  e.base.error_exit = onError;
  e.base.emit_message = onWarning;
  if (setjmp(e.jump)) {
    jpeg_destroy_decompress(&info);
    error = e.message;
    return false;
  }
  jpeg_create_decompress(&info);
  // A progressive file keeps the coefficients of the whole picture while its scans come in; with
  // no backing store, more than this refuses the file instead of taking whatever a header claims
  // (a 4:2:0 picture of the largest size needs 768 MiB).
  info.mem->max_memory_to_use = 1L << 30;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (!pictureSizeAllowed(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    error = "JPEG size out of range";
    return false;
  }
  // Every 8 x 8 block of the picture costs its scans at least one bit (a Huffman code is never
  // shorter), so a file of fewer bytes than an eighth of its blocks cannot hold the picture it
  // claims. Huffman data runs out on the first rows and fails there, but an arithmetic-coded scan
  // is fed zeros past its end without a warning and would be decoded, all of it, as grey; refusing
  // here also spares a progressive file the coefficient buffer of the whole picture.
  const uint64_t blocks =
      (uint64_t(info.image_width) + 7) / 8 * ((uint64_t(info.image_height) + 7) / 8);
  if (uint64_t(bytes.size()) * 8 < blocks) {
    jpeg_destroy_decompress(&info);
    error = "JPEG data too short for its size";
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  p->width = static_cast<int32_t>(info.output_width);
  p->height = static_cast<int32_t>(info.output_height);
  p->channels = 3;
  // The pixels grow row by row: a few bytes claiming a huge picture end in an error after their
  // first rows, before memory for the rest is taken.
  const size_t rowBytes = static_cast<size_t>(p->width) * 3;
  while (info.output_scanline < info.output_height) {
    const size_t at = static_cast<size_t>(info.output_scanline) * rowBytes;
    p->pixels.resize(at + rowBytes);
    JSAMPROW rows[1] = {p->pixels.data() + at};
    jpeg_read_scanlines(&info, rows, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  picture = std::move(*p);
  return true;
}

} // namespace kerovan
