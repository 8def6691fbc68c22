// Sprite queries and settings on the sprites of a started game: answers for
// missing sprites, index rounding, and the settings that move bounding boxes
// marking the instances of the room that show the sprite.
#include "res_fixture.h"

#include "Files/Function/Function_Resource.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"

#include <gtest/gtest.h>

namespace {

using restest::Arg;
using restest::BuiltGame;

class SpriteQueries : public BuiltGame {
protected:
  // Five sprites 10 .. 14 pixels wide; objects obj_a and obj_b show sprite 0,
  // obj_c sprite 1, obj_d shows none but uses sprite 0 as its mask; one
  // instance of each.
  void Build(qfarchive::Game &game) override {
    for (int i = 0; i < 5; ++i) {
      qfarchive::Sprite s = PlainSprite(("spr_" + std::to_string(i)).c_str(), 10 + i, 6);
      s.xOrigin = i;
      s.yOrigin = 2 * i;
      s.bboxLeft = 1;
      s.bboxTop = 2;
      s.bboxRight = 8;
      s.bboxBottom = 5;
      s.bboxMode = 2;
      game.sprites.push_back(s);
    }
    game.sprites[1].smooth = true;
    game.sprites[1].precise = true;
    game.sprites[1].transparent = false;
    game.sprites[1].preload = false;
    game.objects.clear();
    for (int i = 0; i < 4; ++i) {
      qfarchive::Object o;
      o.name = std::string("obj_") + static_cast<char>('a' + i);
      o.sprite = i < 2 ? 0 : i == 2 ? 1 : -1;
      if (i == 3) o.mask = 0;
      game.objects.push_back(o);
      qfarchive::RoomInstance inst;
      inst.object = i;
      inst.x = 10 * i;
      inst.y = 5;
      inst.id = 100001 + i;
      game.rooms[0].instances.push_back(inst);
    }
    game.header.lastInstanceId = 100004;
  }
  static CInstance *Instance(int id) { return InstanceHash_Find(id); }
};

TEST_F(SpriteQueries, MissingSpritesAnswerTheirFixedValues) {
  const char *numeric[] = {"sprite_get_number",      "sprite_get_width",      "sprite_get_height",
                           "sprite_get_transparent", "sprite_get_smooth",     "sprite_get_preload",
                           "sprite_get_xoffset",     "sprite_get_yoffset",    "sprite_get_bbox_mode",
                           "sprite_get_bbox_left",   "sprite_get_bbox_right", "sprite_get_bbox_top",
                           "sprite_get_bbox_bottom", "sprite_get_precise"};
  for (double missing : {-1.0, 5.0, 1e12}) {
    for (const char *q : numeric) EXPECT_EQ(Real(q, {missing}), -1) << q << " of " << missing;
    EXPECT_EQ(Real("sprite_exists", {missing}), 0) << missing;
    EXPECT_EQ(Text("sprite_get_name", {missing}), "<undefined>") << missing;
    EXPECT_EQ(Text("sprite_name", {missing}), "<undefined>") << missing;
  }
  // A deleted sprite is missing too, and its index stays taken.
  EXPECT_EQ(Real("sprite_delete", {4}), 1);
  EXPECT_EQ(Real("sprite_exists", {4}), 0);
  EXPECT_EQ(Real("sprite_get_width", {4}), -1);
  EXPECT_EQ(Real("sprite_delete", {4}), 0);
  EXPECT_EQ(LastError(), "Trying to delete non-existing sprite.");
  EXPECT_EQ(g_SpriteCount, 5);
}

TEST_F(SpriteQueries, IndicesRoundHalvesToEven) {
  struct Case {
    double index, width;
  };
  const Case cases[] = {{2.5, 12}, {3.5, 14}, {0.49, 10}, {1.5, 12}, {-0.5, 10}, {3.51, 14}};
  for (const Case &c : cases) EXPECT_EQ(Real("sprite_get_width", {c.index}), c.width) << c.index;
  // A text where an index is expected counts as 0.
  EXPECT_EQ(Real("sprite_get_width", {"3"}), 10);
  EXPECT_EQ(Real("sprite_get_width", {}), 10);
}

TEST_F(SpriteQueries, QueriesOfAnExistingSprite) {
  struct Case {
    const char *query;
    double s0, s1;
  };
  const Case cases[] = {
      {"sprite_exists", 1, 1},        {"sprite_get_number", 0, 0},      {"sprite_get_width", 10, 11},
      {"sprite_get_height", 6, 6},    {"sprite_get_transparent", 1, 0}, {"sprite_get_smooth", 0, 1},
      {"sprite_get_preload", 1, 0},   {"sprite_get_xoffset", 0, 1},     {"sprite_get_yoffset", 0, 2},
      {"sprite_get_bbox_mode", 2, 2}, {"sprite_get_bbox_left", 1, 1},   {"sprite_get_bbox_right", 8, 8},
      {"sprite_get_bbox_top", 2, 2},  {"sprite_get_bbox_bottom", 5, 5}, {"sprite_get_precise", 0, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Real(c.query, {0}), c.s0) << c.query;
    EXPECT_EQ(Real(c.query, {1}), c.s1) << c.query;
  }
  EXPECT_EQ(Text("sprite_get_name", {1}), "spr_1");
  EXPECT_EQ(Text("sprite_name", {3}), "spr_3");
}

TEST_F(SpriteQueries, SetOffsetMarksActiveAndDeactivatedInstancesShowingTheSprite) {
  CInstance *a = Instance(100001), *b = Instance(100002), *c = Instance(100003), *d = Instance(100004);
  ASSERT_TRUE(a && b && c && d);
  b->SetDeactivated(true);
  Room_Current()->UpdateActivation();
  ASSERT_TRUE(Room_Current()->GetInactiveList()->Contains(b));
  for (CInstance *i : {a, b, c, d}) i->SetBBoxDirty(false);
  EXPECT_EQ(Real("sprite_set_offset", {0, 10, 20}), 0);
  EXPECT_EQ(Real("sprite_get_xoffset", {0}), 10);
  EXPECT_EQ(Real("sprite_get_yoffset", {0}), 20);
  EXPECT_TRUE(a->GetBBoxDirty());
  EXPECT_TRUE(b->GetBBoxDirty());
  EXPECT_FALSE(c->GetBBoxDirty()); // another sprite
  EXPECT_FALSE(d->GetBBoxDirty()); // the sprite as its mask only
  // The marked box is computed again, from the new origin, on its next use.
  const InstanceBoundingBox &box = a->GetBoundingBox();
  EXPECT_FALSE(a->GetBBoxDirty());
  EXPECT_EQ(box.left, 0 + 1 - 10);
  EXPECT_EQ(box.top, 5 + 2 - 20);
}

TEST_F(SpriteQueries, BoundingBoxSettings) {
  CInstance *a = Instance(100001);
  ASSERT_NE(a, nullptr);
  // A manual box is taken.
  a->SetBBoxDirty(false);
  Real("sprite_set_bbox", {0, 2, 3, 7, 4});
  EXPECT_EQ(Real("sprite_get_bbox_left", {0}), 2);
  EXPECT_EQ(Real("sprite_get_bbox_bottom", {0}), 4);
  EXPECT_TRUE(a->GetBBoxDirty());
  // A mode outside 0 to 2 is ignored, but the instances are still marked.
  a->SetBBoxDirty(false);
  Real("sprite_set_bbox_mode", {0, 3});
  EXPECT_EQ(Real("sprite_get_bbox_mode", {0}), 2);
  EXPECT_TRUE(a->GetBBoxDirty());
  // Under the full-image mode a box is not taken, and the instances are marked.
  Real("sprite_set_bbox_mode", {0, 1});
  EXPECT_EQ(Real("sprite_get_bbox_mode", {0}), 1);
  const double left = Real("sprite_get_bbox_left", {0});
  a->SetBBoxDirty(false);
  Real("sprite_set_bbox", {0, 4, 4, 5, 5});
  EXPECT_EQ(Real("sprite_get_bbox_left", {0}), left);
  EXPECT_TRUE(a->GetBBoxDirty());
  // Precise on and off.
  a->SetBBoxDirty(false);
  Real("sprite_set_precise", {0, 0.5});
  EXPECT_EQ(Real("sprite_get_precise", {0}), 1);
  EXPECT_TRUE(a->GetBBoxDirty());
  Real("sprite_set_precise", {0, 0.49});
  EXPECT_EQ(Real("sprite_get_precise", {0}), 0);
  // Missing sprites are ignored without a report.
  for (const char *setting : {"sprite_set_offset", "sprite_set_bbox_mode", "sprite_set_bbox", "sprite_set_precise",
                              "sprite_set_alpha_from_sprite"}) {
    EXPECT_EQ(Real(setting, {9, 1, 1, 1, 1}), 0) << setting;
    EXPECT_EQ(LastError(), "") << setting;
  }
  EXPECT_EQ(Real("sprite_set_alpha_from_sprite", {0, 9}), 0);
  EXPECT_EQ(LastError(), "");
}

TEST_F(SpriteQueries, WithoutARoomTheSettingsMarkNothing) {
  CInstance *a = Instance(100001);
  ASSERT_NE(a, nullptr);
  a->SetBBoxDirty(false);
  CRoom *room = Room_Current();
  Room_SetCurrent(nullptr);
  Sprite_DirtyInstanceBBoxes(0);
  Real("sprite_set_offset", {0, 3, 3});
  Room_SetCurrent(room);
  EXPECT_EQ(Real("sprite_get_xoffset", {0}), 3);
  EXPECT_FALSE(a->GetBBoxDirty());
}

TEST_F(SpriteQueries, CollisionMaskOfABitmapSpriteMakesItPrecise) {
  EXPECT_EQ(Real("sprite_get_precise", {0}), 0);
  Real("sprite_collision_mask", {0, 0, 2, 0, 0, 3, 3, 1, 0});
  EXPECT_EQ(LastError(), "");
  EXPECT_EQ(Real("sprite_get_precise", {0}), 1);
  Real("sprite_collision_mask", {7, 0, 2, 0, 0, 3, 3, 1, 0});
  EXPECT_NE(LastError(), "");
}

} // namespace
