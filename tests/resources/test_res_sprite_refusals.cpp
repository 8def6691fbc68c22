// The refusals of the sprite built-ins for vector and skeleton sprites read
// from the archive, and their reports of missing sprites, in the order each
// built-in tests them.
#include "res_fixture.h"

#include "Files/Graphics/Graphics_Texture.h"

#include <gtest/gtest.h>

namespace {

using restest::Arg;
using restest::BuiltGame;

// Loads a game holding one sprite of each of three kinds, then calls the sprite built-ins with
// arguments they must turn down, checking the returned value, the exact error text and the sprite
// count. The fixture supplies the sprites and a surface, and Expect runs tables of calls against
// them. Because a call reports just one error, rows with two faults at once show which test comes
// first. The last two cases cover what is still allowed: replacing and deleting any of the three
// kinds. The constants are sprite indices, and 9 lies past the three loaded.
constexpr int BITMAP = 0, VECTOR = 1, SKELETON = 2, MISSING = 9;

class SpriteRefusals : public BuiltGame {
protected:
  void Build(qfarchive::Game &game) override {
    // The order here fixes the indices: BITMAP, VECTOR and SKELETON are positions 0, 1 and 2 in
    // this list, so moving an entry means changing the constants.
    game.sprites = {PlainSprite("spr_bitmap", 8, 8), KindSprite("spr_vector", 1), KindSprite("spr_skeleton", 2)};
  }
  void Started() override {
    // Had the archive's sprites loaded as bitmaps, the refusal rows would test the wrong thing. A
    // failed assertion leaves Started at once, before the surface is made.
    ASSERT_EQ(Sprite_Data(VECTOR)->GetKind(), SPRITE_VECTOR);
    ASSERT_EQ(Sprite_Data(SKELETON)->GetKind(), SPRITE_SKELETON);
    m_surface = Surface_Create(8, 8, -1);
  }
  void TearDown() override {
    // Zero counts as a real surface, so only a negative value skips the free. The surface goes
    // before the base class takes the game down.
    if (m_surface >= 0) Surface_Free(m_surface, true);
    BuiltGame::TearDown();
  }
  struct Row {
    const char *builtin;
    std::vector<Arg> args;
    const char *message;
  };
  // Runs the rows in order and carries on after a mismatch, so one run shows all the wrong rows,
  // each tagged with its built-in's name.
  void Expect(const std::vector<Row> &rows) {
    for (const Row &r : rows) {
      // Taken afresh for each row, so a refused sprite_duplicate that still added a sprite is
      // pinned on its own row.
      const int sprites = g_SpriteCount;
      EXPECT_EQ(Real(r.builtin, r.args), 0) << r.builtin;
      EXPECT_EQ(LastError(), r.message) << r.builtin;
      EXPECT_EQ(g_SpriteCount, sprites) << r.builtin;
    }
  }
  // Stays -1 when Started stops early, which tells TearDown there is nothing to free.
  int m_surface = -1;
};

TEST_F(SpriteRefusals, VectorAndSkeletonSpritesAreRefused) {
  for (int k : {VECTOR, SKELETON}) {
    // Picks the wording where a built-in tells the two kinds apart. Rows with a fixed text expect
    // "vector" for skeleton sprites too.
    const bool v = k == VECTOR;
    // Both passes fail at the same lines inside Expect, so the trace is what tells them apart.
    SCOPED_TRACE(v ? "vector" : "skeleton");
    // Built-ins taking two sprites get k once in each place with BITMAP in the other, so just one
    // argument can cause the refusal and the text must name the right side.
    Expect({
        {"sprite_add_from_screen",
         {k, 0, 0, 4, 4, 0, 0},
         "sprite_add_from_screen: not supported with vector sprites"},
        {"sprite_add_from_surface",
         {k, m_surface, 0, 0, 4, 4, 0, 0},
         "sprite_add_from_surface: not supported with vector sprites"},
        {"sprite_duplicate",
         {k},
         v ? "sprite_duplicate: not supported for vector sprites"
           : "sprite_duplicate: not supported for skeleton based sprites"},
        {"sprite_assign",
         {k, BITMAP},
         v ? "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"
           : "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_assign",
         {BITMAP, k},
         v ? "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"
           : "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_merge",
         {k, BITMAP},
         v ? "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite"
           : "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_merge",
         {BITMAP, k},
         v ? "sprite_merge: not supported for vector sprites - source sprite is a vector sprite"
           : "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_save", {k, 0, "x.png"}, "sprite_save: not supported for vector sprites"},
        {"sprite_save_strip", {k, "x.png"}, "sprite_save_strip: not supported for vector sprites"},
        {"sprite_set_alpha_from_sprite",
         {k, BITMAP},
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite"},
        {"sprite_set_alpha_from_sprite",
         {BITMAP, k},
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a "
         "vector sprite"},
        {"sprite_collision_mask",
         {k, 0, 0, 0, 0, 1, 1, 0, 0},
         "sprite_collision_mask: not supported for vector sprites"},
        {"sprite_set_precise",
         {k, 1},
         "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated"},
    });
    // Precise collision off is never refused.
    EXPECT_EQ(Real("sprite_set_precise", {k, 0}), 0);
    // The rows above left error texts behind, so this also needs an earlier message not to linger
    // after a call that succeeds.
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(Real("sprite_get_precise", {k}), 0);
  }
  // The largest signed 32-bit integer, 2^31 - 1, stands in for a frame count; a double holds it
  // exactly, so plain equality works.
  EXPECT_EQ(Real("sprite_get_number", {SKELETON}), 2147483647.0);
}

TEST_F(SpriteRefusals, MissingSpritesAreReportedFirst) {
  // Some rows carry a second fault to prove the order. For {MISSING, VECTOR}, sprite_assign could
  // also refuse the vector source, yet must report the missing destination. For {SKELETON, VECTOR}
  // it names the vector source, although the skeleton destination comes first in the call.
  Expect({
      {"sprite_add_from_screen", {MISSING, 0, 0, 4, 4, 0, 0}, "Trying to add to non-existing sprite."},
      {"sprite_add_from_surface", {MISSING, m_surface, 0, 0, 4, 4, 0, 0}, "Trying to add to non-existing sprite."},
      {"sprite_duplicate", {MISSING}, "Trying to duplicate non-existing sprite."},
      {"sprite_assign", {MISSING, VECTOR}, "Cannot assign to non-existing sprite"},
      {"sprite_assign", {VECTOR, MISSING}, "Cannot assign from non-existing sprite"},
      {"sprite_merge", {MISSING, SKELETON}, "Trying to merge to non-existing sprite."},
      {"sprite_merge", {SKELETON, MISSING}, "Trying to merge from non-existing sprite."},
      {"sprite_save", {MISSING, 0, "x.png"}, "Trying to save non-existing sprite bitmap."},
      {"sprite_save_strip", {MISSING, "x.png"}, "Trying to save non-existing sprite bitmap."},
      {"sprite_replace", {MISSING, "x.png", 1, 0, 0, 0, 0}, "Trying to replace non-existing sprite."},
      {"sprite_delete", {MISSING}, "Trying to delete non-existing sprite."},
      {"sprite_collision_mask",
       {MISSING, 0, 0, 0, 0, 1, 1, 0, 0},
       "Trying to create a collision mask for a non-existing sprite."},
      // The empty name is tested before the kind; a number counts as no name.
      {"sprite_save", {VECTOR, 0, ""}, "Trying to save sprite bitmap to empty image file name."},
      {"sprite_save", {BITMAP, 0, 5}, "Trying to save sprite bitmap to empty image file name."},
      {"sprite_save_strip", {SKELETON, ""}, "Trying to save sprite bitmap to empty image file name."},
      // Vector kinds are tested before skeleton kinds, destination first.
      {"sprite_assign",
       {SKELETON, VECTOR},
       "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
      {"sprite_merge",
       {VECTOR, SKELETON},
       "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite"},
  });
}

TEST_F(SpriteRefusals, ReplaceTestsTheCountAndEveryKind) {
  // An integer of a kind other than the plain numbers' real, used to show that the argument test
  // goes by kind and not by whether the value is numeric.
  const ScriptValue integer = MakeInt64(0);
  // Seven arguments are the right count, so the first row passes eight. The others keep seven and
  // spoil one argument each: the name, the third, then the last. BITMAP exists, so the
  // missing-sprite report cannot answer instead.
  Expect({
      {"sprite_replace", {BITMAP, "x.png", 1, 0, 0, 0, 0, 0}, "sprite_replace: illegal argument count"},
      {"sprite_replace", {BITMAP, 5, 1, 0, 0, 0, 0}, "sprite_replace: illegal argument type"},
      {"sprite_replace", {BITMAP, "x.png", integer, 0, 0, 0, 0}, "sprite_replace: illegal argument type"},
      {"sprite_replace", {BITMAP, "x.png", 1, 0, 0, 0, "0"}, "sprite_replace: illegal argument type"},
  });
  // Every kind passes the test: a file that is not there replaces nothing.
  EXPECT_EQ(Real("sprite_replace", {VECTOR, "not_there.png", 1, 0, 0, 0, 0}), 0);
  // A file that cannot be found gives 0 like a refusal does, but without an error text; that
  // difference shows the kind was accepted.
  EXPECT_EQ(LastError(), "");
  // The failed replacement must leave the old sprite in place.
  EXPECT_EQ(Sprite_Data(VECTOR)->GetKind(), SPRITE_VECTOR);
}

TEST_F(SpriteRefusals, EveryKindCanBeDeleted) {
  // Deletes from the lowest index up, so the later rounds work only if the remaining sprites keep
  // their indices.
  for (int k : {BITMAP, VECTOR, SKELETON}) {
    EXPECT_EQ(Real("sprite_delete", {k}), 1) << k;
    EXPECT_EQ(Real("sprite_exists", {k}), 0) << k;
    EXPECT_EQ(Text("sprite_get_name", {k}), "<undefined>") << k;
  }
  // The count covers slots, not live sprites: with all three deleted it is still 3.
  EXPECT_EQ(g_SpriteCount, 3);
}

} // namespace
