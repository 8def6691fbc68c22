/*
 * Encodes small images in memory with libpng's simplified interface and libjpeg, and decodes PNG
 * files back to RGBA. The PNG encoder reports failure as an empty vector, the PNG reader as ok
 * left false.
 */
#include "support/ImageFiles.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

namespace qftest {

std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t> &rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng works out the needed size and writes nothing. The input must hold
  // four bytes a pixel: a 3 x 2 image needs 24, and a shorter one gives an empty result.
  if (rgba.size() < static_cast<size_t>(width) * height * 4 ||
      !png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
    return {};
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  // The second call sets size to the bytes really written, so the vector is cut to that.
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> EncodeJpeg(int width, int height, int components, uint8_t value) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one itself and may replace it as it grows; out and size
  // are final after jpeg_finish_compress.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that has to be set first.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * components, value);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  // jpeg_destroy_compress leaves the output buffer to the caller, so it is freed here, after the
  // copy.
  free(out);
  return bytes;
}

std::vector<uint8_t> OnePixelGif(uint8_t controlFlags) {
  return {'G',          'I', 'F', '8', '9', 'a',  1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0,    0, 0x21, 0xF9, 4,
          controlFlags, 0,   0,   0,   0,   0x2C, 0, 0, 0, 0, 1,    0, 1, 0,    0,    2,    2, 0x44, 1, 0,    0x3B};
}

PngImage ReadPngFile(const std::string &path) {
  PngImage out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE counts by the format, so the format is set first: 2 x 3 pixels of RGBA take 24
  // bytes.
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return out;
  }
  out.ok = true;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

} // namespace qftest
