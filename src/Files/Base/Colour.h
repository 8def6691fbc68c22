// Conversions between script colours (r + g*256 + b*65536), hue/saturation/
// value and blends of two colours, all on 8-bit channels.
#pragma once

#include <cstdint>

// Three bytes. As an RGB triple: byte 0 blue, byte 1 green, byte 2 red, so that
// byte 0 read as the high byte of a 24-bit number gives the script colour. As
// an HSV triple: hue (0 to 255 for 0 to 360 degrees), saturation, value.
struct ByteTriple {
  uint8_t bytes[3];
};

ByteTriple ColourToBytes(int32_t colour);
int32_t BytesToColour(ByteTriple triple);
// Stores x, y, z as bytes 0, 1, 2 (the reversed form as bytes 2, 1, 0).
void PackBytes3(ByteTriple *triple, int32_t x, int32_t y, int32_t z);
void PackBytes3Reversed(ByteTriple *triple, int32_t x, int32_t y, int32_t z);

ByteTriple RGBToHSV(ByteTriple rgb);
ByteTriple ColourToHSV(int32_t colour);
ByteTriple HSVToRGB(ByteTriple hsv);
int32_t HSVToColour(ByteTriple hsv);

// Each channel lrint(a * (1 - amount) + b * amount), held to 0 .. 255.
ByteTriple LerpColour(ByteTriple a, ByteTriple b, float amount);
int32_t MergeColour(int32_t colour1, int32_t colour2, float amount);
