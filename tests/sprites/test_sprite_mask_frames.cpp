// Masks made for every frame, as sprite_collision_mask makes them: with separate masks
// each frame keeps its own pixels; without them every frame is also solid
// where the first frame is.
#include "SpritesGL.h"

#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"

#include <vector>

namespace {

using spritetest::SpritesGL;

class SpriteMaskFrames : public SpritesGL {
protected:
  // The mask bytes of one frame, or an empty list when it has none.
  static std::vector<int> MaskOf(int sprite, int frame) {
    const SpriteMask *m = Sprite_Data(sprite)->GetMask(frame);
    if (m == nullptr) return {};
    return std::vector<int>(m->data, m->data + m->size);
  }
};

TEST_F(SpriteMaskFrames, SeparateMasksKeepEachFramesPixels) {
  struct Case {
    int separate;
    int secondFrameSolid; // every byte of the second frame's mask
  } cases[] = {{1, 0}, {0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.separate != 0 ? "separate masks" : "one mask");
    // Frame 0 opaque, frame 1 clear, frame 2 opaque.
    const int s = NewSprite({0xFFFF0000u, 0x00000000u, 0xFF00FF00u}, 3, 2);
    Sprite_Data(s)->SetPrecise(true);
    Sprite_Data(s)->CreateMask(c.separate != 0, 0, SpriteRect{0, 0, 0, 0}, 0, 0);
    ASSERT_EQ(Sprite_Data(s)->GetMaskCount(), 3);
    EXPECT_EQ(MaskOf(s, 0), std::vector<int>(6, 1));
    EXPECT_EQ(MaskOf(s, 1), std::vector<int>(6, c.secondFrameSolid));
    EXPECT_EQ(MaskOf(s, 2), std::vector<int>(6, 1));
  }
}

} // namespace
