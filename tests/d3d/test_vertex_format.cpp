// Vertex formats: building, the handle table, the built-ins' refusals and
// the byte-order reversal.
#include "d3d/d3d_fixture_vbuf.h"

#include <algorithm>
#include <cstdint>

namespace vbuftest {
namespace {

// Builds vertex formats through the built-ins and checks the registered result: offsets, stride,
// element bits and handle. Only one format can be under construction at a time; the adders append
// to it, and vertex_format_end registers it and returns the handle by which VertexFormat_Get finds
// it. Refused calls must leave that unfinished format as it was, so several tests carry on after
// an error. The last part checks the byte reversal, which walks a vertex array using the same
// offsets and sizes.
TEST_F(VbufTest, PositionColourTexcoordMakeTwentyBytesWithPackedOffsets) {
  const int h = Format("pct");
  EXPECT_EQ(h, 0x1000000);
  const VertexFormat *f = VertexFormat_Get(h);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->stride, 20);
  ASSERT_EQ(f->elementCount, 3);
  // Each offset is the sum of the sizes before it: 8 for the position, then 4 for the colour, so
  // the texture coordinates start at 12.
  const int offsets[3] = {0, 8, 12}, types[3] = {2, 5, 2}, usages[3] = {1, 2, 4};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f->elements[i].offset, offsets[i]);
    EXPECT_EQ(f->elements[i].type, types[i]);
    EXPECT_EQ(f->elements[i].usage, usages[i]);
    EXPECT_EQ(f->elements[i].bit, 1 << i);
  }
  EXPECT_EQ(f->elementMask, 7u);
  // What the batcher reads.
  const VertexFormatDesc *d = VertexFormat_LookupDesc(h);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->stride, 20);
  EXPECT_EQ(VertexFormat_GetStride(h), 20);
  // The batcher sees the colour as four normalised components, although
  // VertexFormat_ComponentCount counts its type as a single one for byte swapping.
  EXPECT_EQ(d->elements[1].components, 4);
  EXPECT_TRUE(d->elements[1].normalised);
}

TEST_F(VbufTest, TheOtherAddersGiveTheirTypesAndUsages) {
  // Both elements are three floats and 12 bytes long, so only the usage tells them apart.
  const VertexFormat *f = VertexFormat_Get(Format("Pn"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->stride, 24);
  EXPECT_EQ(f->elements[0].type, 3);
  EXPECT_EQ(f->elements[0].usage, 1);
  EXPECT_EQ(f->elements[1].type, 3);
  EXPECT_EQ(f->elements[1].usage, 3);
  EXPECT_EQ(f->elements[1].offset, 12);
}

TEST_F(VbufTest, ASecondBeginIsRefusedAndTheFirstFormatGoesOn) {
  Call("vertex_format_begin");
  Call("vertex_format_add_position");
  // The refusal must not restart the format: the position added before it and the colour added
  // after it end up together, 8 + 4 = 12 bytes.
  EXPECT_EQ(Call("vertex_format_begin"), -1);
  EXPECT_TRUE(Said("vertex_format_begin(): Can't start a new format, still creating another one."));
  Call("vertex_format_add_colour");
  const int h = static_cast<int>(Call("vertex_format_end"));
  ASSERT_NE(VertexFormat_Get(h), nullptr);
  EXPECT_EQ(VertexFormat_Get(h)->elementCount, 2);
  EXPECT_EQ(VertexFormat_Get(h)->stride, 12);
}

TEST_F(VbufTest, ThirtyTwoElementsFitAndTheThirtyThirdIsRefused) {
  Call("vertex_format_begin");
  for (int i = 0; i < 32; ++i) {
    // The usage runs through 1 to 14 and starts over, which keeps each call valid; repeated usages
    // are allowed.
    Call("vertex_format_add_custom", {R(1), R(1 + i % 14)});
    ASSERT_EQ(error, "") << i;
  }
  Call("vertex_format_add_custom", {R(1), R(1)});
  EXPECT_TRUE(Said("vertex_format_add_custom(): Too many elements"));
  // The limit holds for the ready-made adders as well as for the custom one.
  Call("vertex_format_add_position");
  EXPECT_TRUE(Said("vertex_format_add_position(): Too many elements"));
  const VertexFormat *f = VertexFormat_Get(static_cast<int>(Call("vertex_format_end")));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->elementCount, 32);
  // Each element has one bit of a 32-bit mask, and the last takes the top bit. A further element
  // would have no bit left.
  EXPECT_EQ(f->elementMask, 0xFFFFFFFFu);
  EXPECT_EQ(f->stride, 128);
}

TEST_F(VbufTest, ADeletedFormatsHandleIsReused) {
  const int a = Format("p"), b = Format("c");
  EXPECT_EQ(a, 0x1000000);
  EXPECT_EQ(b, 0x1000001);
  Call("vertex_format_delete", {R(a)});
  EXPECT_EQ(VertexFormat_Get(a), nullptr);
  EXPECT_EQ(Format("t"), 0x1000000);
  // The old handle now finds the new format. Whoever keeps a handle after a delete cannot tell the
  // change from the handle alone.
  EXPECT_EQ(VertexFormat_Get(a)->elements[0].usage, 4);
  // A handle that names no format deletes nothing.
  Call("vertex_format_delete", {R(0x1000007)});
  EXPECT_EQ(error, "");
  EXPECT_NE(VertexFormat_Get(b), nullptr);
}

TEST_F(VbufTest, GetFindsOnlyRegisteredHandles) {
  Format("p");
  Format("c");
  // Two formats are registered, so only 0x1000000 and 0x1000001 are valid. The list has small
  // numbers, negative ones, the first handle past the end, and one with an extra high bit that
  // must not be masked away.
  for (int32_t h : {36, 16, 24, 0, -1, -0x1000000, 0x1000005, 0x1000002, 0x2000000 | 0x1000005})
    EXPECT_EQ(VertexFormat_Get(h), nullptr) << std::hex << h;
  EXPECT_NE(VertexFormat_Get(0x1000001), nullptr);
}

TEST_F(VbufTest, CustomElementsCheckTheirTypesAndUsages) {
  Call("vertex_format_begin");
  struct Case {
    std::vector<ScriptValue> args;
    const char *message;
  } cases[] = {
      {{R(7), R(1)}, "vertex_format_add_custom(): illegal types"},
      {{R(0), R(1)}, "vertex_format_add_custom(): illegal types"},
      {{R(1), R(15)}, "vertex_format_add_custom(): illegal usage"},
      {{R(1), R(0)}, "vertex_format_add_custom(): illegal usage"},
      {{S("1"), R(1)}, "vertex_format_add_custom(): incorrect formats."},
      {{R(1)}, "vertex_format_add_custom(): Illegal argument count"},
  };
  for (Case &c : cases) {
    Call("vertex_format_add_custom", c.args);
    EXPECT_TRUE(Said(c.message)) << c.message << " got: " << error;
  }
  Call("vertex_format_add_custom", {R(1), R(14)});
  EXPECT_EQ(error, "");
  // The highest type and, above, the highest usage are accepted. Both elements take 4 bytes, which
  // gives the stride of 8.
  Call("vertex_format_add_custom", {R(6), R(9)});
  const VertexFormat *f = VertexFormat_Get(static_cast<int>(Call("vertex_format_end")));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->elementCount, 2); // the refused ones added nothing
  EXPECT_EQ(f->elements[0].usage, 14);
  EXPECT_EQ(f->elements[1].type, 6);
  EXPECT_EQ(f->stride, 8);
}

TEST_F(VbufTest, EveryBuiltInRefusesWhatItCannotDo) {
  struct Case {
    const char *name;
    std::vector<ScriptValue> args;
    const char *message;
  } cases[] = {
      {"vertex_format_add_position", {}, "vertex_format_add_position(): haven't started a new format."},
      {"vertex_format_add_position_3d", {}, "vertex_format_add_position_3d(): haven't started a new format."},
      {"vertex_format_add_normal", {}, "vertex_format_add_normal(): haven't started a new format."},
      {"vertex_format_add_colour", {}, "vertex_format_add_colour(): haven't started a new format."},
      {"vertex_format_add_textcoord", {}, "vertex_format_add_textcoord(): haven't started a new format."},
      {"vertex_format_add_custom", {R(1), R(1)}, "vertex_format_add_custom(): haven't started a new format."},
      {"vertex_format_end", {}, "vertex_format_end(): Can't end format, you haven't started one yet."},
      {"vertex_format_begin", {R(1)}, "vertex_format_begin(): Illegal argument count"},
      {"vertex_format_add_position", {R(1)}, "vertex_format_add_position(): Illegal argument count"},
      {"vertex_format_end", {R(1)}, "vertex_format_end(): Illegal argument count"},
      {"vertex_format_delete", {}, "vertex_format_delete(): Illegal argument count"},
      {"vertex_format_delete", {S("x")}, "vertex_format_delete(): Illegal argument type"},
  };
  for (Case &c : cases) {
    EXPECT_EQ(Call(c.name, c.args), -1) << c.name;
    EXPECT_TRUE(Said(c.message)) << c.message << " got: " << error;
  }
  // None of the refused calls may have registered a format on its way out.
  EXPECT_EQ(VertexFormat_Count(), 0);
}

TEST_F(VbufTest, GameEndDropsTheFormatBeingBuilt) {
  Format("p");
  Call("vertex_format_begin");
  Call("vertex_format_add_colour");
  // Shutdown clears the unfinished format as well as the registered one, and the numbering starts
  // over.
  VertexFormat_Shutdown();
  EXPECT_EQ(g_VertexFormatBuilding, nullptr);
  EXPECT_EQ(VertexFormat_Get(0x1000000), nullptr);
  EXPECT_EQ(Format("t"), 0x1000000);
  // One element only: the colour added before the shutdown has not slipped into the new format.
  EXPECT_EQ(VertexFormat_Get(0x1000000)->elementCount, 1);
}

// Two vertices of position (8 bytes) and colour (4).
struct SwapCase {
  // The offset and size are in bytes; a size of -1 sets no limit.
  int count, offset, size;
  bool wrap;
  std::vector<int> reversedWords; // 4-byte words (from byte 0) that end up reversed
};

TEST_F(VbufTest, SwapEndianReversesEachComponentWithinTheLimits) {
  VertexFormat *f = VertexFormat_Get(Format("pc"));
  ASSERT_NE(f, nullptr);
  // A vertex is three words, two for the position and one for the colour. An offset of 4 therefore
  // moves the reversed words from 0 to 5 up to 1 to 6. With a size of 16, 16 / 12 leaves one whole
  // vertex.
  const SwapCase cases[] = {
      {2, 0, -1, false, {0, 1, 2, 3, 4, 5}},
      {2, 4, -1, false, {1, 2, 3, 4, 5, 6}},
      {2, 0, 16, false, {0, 1, 2}},          // cut to the whole vertices the size holds
      {2, 12, 24, true, {3, 4, 5, 0, 1, 2}}, // the second vertex wraps to the start
      {2, 0, -1, true, {}},                  // wrap without a size: nothing
  };
  for (const SwapCase &c : cases) {
    // Eight words are two more than the vertices fill, so writing past the end is noticed too.
    uint8_t bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(i);
    f->SwapEndian(bytes, c.count, c.offset, c.size, c.wrap);
    for (int w = 0; w < 8; ++w) {
      const bool reversed = std::find(c.reversedWords.begin(), c.reversedWords.end(), w) != c.reversedWords.end();
      for (int b = 0; b < 4; ++b) {
        // A reversed word has its bytes mirrored: word 1 holds 4, 5, 6, 7 and must become 7, 6, 5,
        // 4.
        const int want = reversed ? 4 * w + 3 - b : 4 * w + b;
        EXPECT_EQ(bytes[4 * w + b], want) << "case offset " << c.offset << " word " << w;
      }
    }
  }
  f->SwapEndian(nullptr, 2, 0, -1, false); // no buffer: nothing, no crash
}

TEST_F(VbufTest, ElementSizesAndComponents) {
  // Types 0 and 7 lie outside the range and give 0. Types 5 and 6 are packed into one 4-byte
  // component, so a swap reverses them as a whole word.
  const int sizes[8] = {0, 4, 8, 12, 16, 4, 4, 0}, comps[8] = {0, 1, 2, 3, 4, 1, 1, 0};
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(VertexFormat_ElementSize(t), sizes[t]);
    EXPECT_EQ(VertexFormat_ComponentCount(t), comps[t]);
    EXPECT_EQ(VertexFormat_ComponentSize(t), t >= 1 && t <= 6 ? 4 : 0);
  }
}

} // namespace
} // namespace vbuftest
