/*
 * Packs, unpacks, converts and blends 24-bit script colours by way of three-byte triples.
 * ColourToBytes and BytesToColour undo each other on the low 24 bits, and the functions on int32_t
 * colours wrap the triple forms with them. HSV work runs in floats, with hue in degrees and the
 * other channels from 0 to 1, and is rounded to bytes on the way out, so a round trip need not
 * return the same bytes. No state is kept between calls.
 */
#include "Files/Base/Colour.h"

#include <cmath>

namespace {

// x * 255 + 0.5 truncated, then held to a byte.
uint8_t RoundByte(float x) {
  int v = static_cast<int>(x * 255.0f + 0.5f);
  if (v < 0) v = 0;
  if (v > 255) v = 255;
  return static_cast<uint8_t>(v);
}

uint8_t ClampByte(long v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

ByteTriple Rgb(float r, float g, float b) { return ByteTriple{{RoundByte(b), RoundByte(g), RoundByte(r)}}; }

} // namespace

ByteTriple ColourToBytes(int32_t colour) {
  auto c = static_cast<uint32_t>(colour);
  return ByteTriple{{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)}};
}

int32_t BytesToColour(ByteTriple triple) {
  return static_cast<int32_t>(static_cast<uint32_t>(triple.bytes[0]) << 16 |
                              static_cast<uint32_t>(triple.bytes[1]) << 8 | triple.bytes[2]);
}

void PackBytes3(ByteTriple *triple, int32_t x, int32_t y, int32_t z) {
  triple->bytes[0] = static_cast<uint8_t>(x);
  triple->bytes[1] = static_cast<uint8_t>(y);
  triple->bytes[2] = static_cast<uint8_t>(z);
}

void PackBytes3Reversed(ByteTriple *triple, int32_t x, int32_t y, int32_t z) {
  triple->bytes[2] = static_cast<uint8_t>(x);
  triple->bytes[1] = static_cast<uint8_t>(y);
  triple->bytes[0] = static_cast<uint8_t>(z);
}

ByteTriple RGBToHSV(ByteTriple rgb) {
  float r = rgb.bytes[2] / 255.0f, g = rgb.bytes[1] / 255.0f, b = rgb.bytes[0] / 255.0f;
  float max = std::fmax(r, std::fmax(g, b));
  float min = std::fmin(r, std::fmin(g, b));
  float saturation = max != 0.0f ? (max - min) / max : 0.0f;
  float hue = 0.0f;
  // Greys and black have no hue: it stays 0, and the divisions by a zero delta below are avoided.
  if (saturation != 0.0f) {
    float delta = max - min;
    if (r == max) {
      hue = 60.0f * (g - b) / delta;
    } else if (g == max) {
      hue = 120.0f + 60.0f * (b - r) / delta;
    } else {
      hue = 240.0f + 60.0f * (r - g) / delta;
    }
    // When red is largest and blue exceeds green the hue comes out negative: red 255, green 0,
    // blue 128 gives about -30, which becomes about 330 degrees.
    if (hue < 0.0f) hue += 360.0f;
  }
  return ByteTriple{{RoundByte(hue / 360.0f), RoundByte(saturation), RoundByte(max)}};
}

ByteTriple ColourToHSV(int32_t colour) { return RGBToHSV(ColourToBytes(colour)); }

ByteTriple HSVToRGB(ByteTriple hsv) {
  float h = hsv.bytes[0] * 360.0f / 255.0f;
  // Byte 255 is 360 degrees, the same red as 0. Left at 360 it would make sector 6 and fall to the
  // default case, giving magenta at full saturation.
  if (h == 360.0f) h = 0.0f;
  float s = hsv.bytes[1] / 255.0f, v = hsv.bytes[2] / 255.0f;
  if (s == 0.0f) return Rgb(v, v, v);
  float sector = h / 60.0f;
  int i = static_cast<int>(sector);
  float f = sector - static_cast<float>(i);
  float p = v * (1.0f - s);
  float q = v * (1.0f - s * f);
  float t = v * (1.0f - s * (1.0f - f));
  switch (i) {
  case 0: return Rgb(v, t, p);
  case 1: return Rgb(q, v, p);
  case 2: return Rgb(p, v, t);
  case 3: return Rgb(p, q, v);
  case 4: return Rgb(t, p, v);
  default: return Rgb(v, p, q);
  }
}

int32_t HSVToColour(ByteTriple hsv) { return BytesToColour(HSVToRGB(hsv)); }

ByteTriple LerpColour(ByteTriple a, ByteTriple b, float amount) {
  ByteTriple out;
  for (int i = 0; i < 3; ++i) {
    // Halves go to the even neighbour in the default rounding mode: 0 and 5 at 0.5 mix to 2.5 and
    // give 2.
    float mixed = a.bytes[i] * (1.0f - amount) + b.bytes[i] * amount;
    // An amount outside 0 .. 1 overshoots; the channel is held to a byte rather than wrapped.
    out.bytes[i] = ClampByte(lrintf(mixed));
  }
  return out;
}

int32_t MergeColour(int32_t colour1, int32_t colour2, float amount) {
  return BytesToColour(LerpColour(ColourToBytes(colour1), ColourToBytes(colour2), amount));
}
