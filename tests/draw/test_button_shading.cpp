// draw_button's shading: a raised button is light on its top-left half and
// grey on its bottom-right one, a lowered button the other way round.
#include <gtest/gtest.h>

#include "DrawGL.h"
#include "Files/Graphics/Graphics_Primitives.h"

using drawtest::RecordedBatch;
using drawtest::RecordedBatches;
using drawtest::RecordingDrawTest;

namespace {

TEST_F(RecordingDrawTest, ButtonIsLitFromTheTopLeftWhenRaised) {
  struct Case {
    bool raised;
    uint32_t topLeft, bottomRight;
  } cases[] = {{true, 0xFFFFFFFFu, 0xFF808080u}, {false, 0xFF808080u, 0xFFFFFFFFu}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.raised ? "raised" : "lowered");
    RecordedBatches().clear();
    Draw_SetColour(0x0000FF);
    Draw_SetAlpha(1.0f);
    Draw_Button(0, 0, 20, 20, c.raised);
    const RecordedBatch b = Batches().at(0);
    ASSERT_EQ(b.count, 12);
    // The first triangle holds the top-left corner, the second the
    // bottom-right one; the face between takes the draw colour.
    EXPECT_EQ(b.X(0), 0.0f);
    EXPECT_EQ(b.Y(0), 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.Colour(i), c.topLeft) << "vertex " << i;
    for (int i = 3; i < 6; ++i) EXPECT_EQ(b.Colour(i), c.bottomRight) << "vertex " << i;
    for (int i = 6; i < 12; ++i) EXPECT_EQ(b.Colour(i), 0xFF0000FFu) << "vertex " << i;
  }
}

} // namespace
