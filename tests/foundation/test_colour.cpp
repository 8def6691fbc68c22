#include "Files/Base/Colour.h"

#include <gtest/gtest.h>

namespace {

ByteTriple Hsv(int h, int s, int v) {
  ByteTriple t;
  PackBytes3(&t, h, s, v);
  return t;
}

TEST(Colour, BytesRoundTrip) {
  ByteTriple t = ColourToBytes(0x123456); // r 0x56, g 0x34, b 0x12
  EXPECT_EQ(t.bytes[0], 0x12);
  EXPECT_EQ(t.bytes[1], 0x34);
  EXPECT_EQ(t.bytes[2], 0x56);
  EXPECT_EQ(BytesToColour(t), 0x123456);
  PackBytes3Reversed(&t, 1, 2, 3);
  EXPECT_EQ(t.bytes[0], 3);
  EXPECT_EQ(t.bytes[2], 1);
  PackBytes3(&t, 1, 2, 0x1FF); // only the low byte is kept
  EXPECT_EQ(t.bytes[2], 0xFF);
}

TEST(Colour, ColourToHsv) {
  struct Case {
    int32_t colour;
    int h, s, v;
  } cases[] = {
      {255, 0, 255, 255},        // red
      {65280, 85, 255, 255},     // green, 120 degrees
      {16711680, 170, 255, 255}, // blue, 240 degrees
      {0x808080, 0, 0, 128},     // grey: no saturation, no hue
      {0, 0, 0, 0},              // black
      {0xFF00FF, 213, 255, 255}, // magenta, 300 degrees
      {0x336699, 21, 170, 153},
      {0x7F00FF, 234, 255, 255}, // red with some blue: hue wraps below zero
  };
  for (const Case &c : cases) {
    ByteTriple hsv = ColourToHSV(c.colour);
    EXPECT_EQ(hsv.bytes[0], c.h) << std::hex << c.colour;
    EXPECT_EQ(hsv.bytes[1], c.s) << std::hex << c.colour;
    EXPECT_EQ(hsv.bytes[2], c.v) << std::hex << c.colour;
  }
}

TEST(Colour, HsvToColour) {
  struct Case {
    int h, s, v;
    int32_t colour;
  } cases[] = {
      {0, 255, 255, 255},        {85, 255, 255, 65280},    {170, 255, 255, 16711680},
      {0, 0, 128, 0x808080},     {255, 255, 255, 255},     // 360 degrees is 0
      {213, 255, 255, 0xFC00FF}, {43, 255, 255, 0x00FFFC}, // hue bytes are coarse: 60.7 degrees
      {30, 128, 200, 0x64AAC8},  {200, 100, 50, 0x321E2C},
  };
  for (const Case &c : cases) EXPECT_EQ(HSVToColour(Hsv(c.h, c.s, c.v)), c.colour) << c.h << "," << c.s << "," << c.v;
}

TEST(Colour, HsvRoundTripOfPrimaries) {
  for (int32_t colour : {0xFF, 0xFF00, 0xFF0000, 0xFFFFFF, 0x808080, 0}) {
    EXPECT_EQ(HSVToColour(ColourToHSV(colour)), colour) << std::hex << colour;
  }
}

TEST(Colour, Merge) {
  struct Case {
    int32_t a, b;
    float amount;
    int32_t out;
  } cases[] = {
      {0, 16777215, 0.5f, 8421504}, // 127.5 rounds to even: 128
      {0, 16777215, 0.0f, 0},
      {0, 16777215, 1.0f, 16777215},
      {0x0000FF, 0xFF0000, 0.25f, 0x4000BF},
      {0, 255, 2.0f, 255}, // overshoot is held to a byte
      {255, 0, 2.0f, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(MergeColour(c.a, c.b, c.amount), c.out) << c.amount;
}

} // namespace
