// Small encoded images made in memory for tests: PNG, JPEG and GIF files as
// the decoders and the archive's textures take them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qftest {

// rgba: width*height pixels, bytes R, G, B, A in memory order.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t> &rgba);
// Every sample of the image is `value`; components 1 (grey) or 3 (RGB).
std::vector<uint8_t> EncodeJpeg(int width, int height, int components, uint8_t value);
// A 1 x 1 GIF: palette white, black; a graphic-control block with these flags naming index 0.
std::vector<uint8_t> OnePixelGif(uint8_t controlFlags);

// A PNG file read back: RGBA rows from the top; ok false when it cannot be read.
struct PngImage {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t *At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};
PngImage ReadPngFile(const std::string &path);

} // namespace qftest
