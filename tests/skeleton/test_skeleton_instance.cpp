// Skeleton states of instances: made on demand, replaced with the sprite,
// copied with the instance, freed with it; the skeleton branches of the
// collision tests; and game code that replaces the state in mid-pose.
#include "SkeletonGL.h"

#include "Files/Object/Object_Main.h"

bool Collision_Instance(CInstance *a, CInstance *b, bool precise);

namespace {

using namespace skeletontest;

class SkeletonInstances : public SkeletonGL {
protected:
  void SetUp() override {
    SkeletonGL::SetUp();
    if (HasFatalFailure()) return;
    knight = AddSkeleton("hero/Knight.json");
    block = AddSkeleton("Block.json");
    ASSERT_GE(knight, 0);
    ASSERT_GE(block, 0);
  }
  // Poses the instance's skeleton once, as drawing it does, so its box comes from its polygons.
  static void Posed(CInstance *inst) {
    inst->GetSkeletonInstance()->Pose(static_cast<int>(inst->i_imageindex), inst->i_x, inst->i_y, inst->i_imagescalex,
                                      inst->i_imagescaley, inst->i_imageangle, nullptr);
    inst->SetBBoxDirty(true);
  }
  int knight = -1, block = -1;
};

TEST_F(SkeletonInstances, MadeOnDemandReplacedAndDropped) {
  CInstance *inst = NewInstance(knight);
  CSkeletonInstance *first = inst->GetSkeletonInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(inst->GetSkeletonInstance(), first) << "kept while the sprite stays";
  inst->SetSpriteIndex(block);
  CSkeletonInstance *second = inst->GetSkeletonInstance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->data, Sprite_Data(block)->m_skeleton->data.get());
  const int bitmap = NewSprite({spritetest::kWhite}, 8, 8);
  inst->SetSpriteIndex(bitmap);
  EXPECT_EQ(inst->GetSkeletonInstance(), nullptr);
  CInstance *plain = NewInstance(bitmap);
  EXPECT_EQ(plain->GetSkeletonInstance(), nullptr);
  // A sprite index naming no sprite leaves the state alone.
  inst->SetSpriteIndex(knight);
  CSkeletonInstance *third = inst->GetSkeletonInstance();
  inst->SetSpriteIndex(9999);
  EXPECT_EQ(inst->i_skeleton, third);
}

TEST_F(SkeletonInstances, CopiesCarryTheState) {
  CInstance *source = NewInstance(knight, 10, 20);
  CSkeletonInstance *s = source->GetSkeletonInstance();
  ASSERT_NE(s, nullptr);
  s->SetAnimationExt("run", 1);
  s->SetSkin("gold");
  s->SetMix("walk", "run", 0.25f);
  s->SetDrawCollision(true);
  const int bitmap = NewSprite({spritetest::kRed}, 4, 4);
  s->CreateAttachment("patch", Sprite_Data(bitmap), 0, 1, 2, 1, 1, 0);
  s->SetAttachment("body", "patch");
  s->Pose(17, 10, 20, 1, 1, 0, nullptr);
  CInstance *copy = NewInstance(block);
  copy->Assign(*source, false);
  CSkeletonInstance *c = copy->i_skeleton;
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, s);
  EXPECT_EQ(c->GetAnimationName(0), "walk");
  EXPECT_EQ(c->GetAnimationName(1), "run");
  EXPECT_EQ(c->GetSkinName(), "gold");
  EXPECT_EQ(c->GetAttachment("body"), "patch");
  EXPECT_EQ(c->GetAttachment("weapon"), "sword");
  ASSERT_EQ(c->attachments.size(), 1u);
  EXPECT_NE(c->attachments[0].get(), s->attachments[0].get());
  EXPECT_FLOAT_EQ(c->stateData->GetMix(c->data->FindAnimation("walk"), c->data->FindAnimation("run")), 0.25f);
  EXPECT_TRUE(c->drawCollision);
  EXPECT_EQ(c->frame, 17);
  EXPECT_FLOAT_EQ(c->skeleton->x, 10.0f);
  EXPECT_FLOAT_EQ(c->skeleton->y, 20.0f);
  // Freeing the source leaves the copy whole.
  DropInstance(source);
  EXPECT_EQ(c->GetAttachment("body"), "patch");
}

TEST_F(SkeletonInstances, AttachmentFromASpriteFrame) {
  CInstance *inst = NewInstance(knight);
  CSkeletonInstance *s = inst->GetSkeletonInstance();
  const int bitmap = NewSprite({spritetest::kRed, spritetest::kGreen}, 4, 4);
  s->CreateAttachment("patch", Sprite_Data(bitmap), 3, 0, 0, 2, 2, 0);
  ASSERT_EQ(s->attachments.size(), 1u);
  const skel::Attachment &a = *s->attachments[0];
  EXPECT_FLOAT_EQ(a.width, 4.0f);
  EXPECT_FLOAT_EQ(a.scaleX, 2.0f);
  EXPECT_LT(a.uvs[2], a.uvs[4]) << "the frame's rectangle on its page";
  // Skeleton sprites have no page entries to take.
  s->CreateAttachment("bad", Sprite_Data(block), 0, 0, 0, 1, 1, 0);
  EXPECT_EQ(s->attachments.size(), 1u);
  EXPECT_TRUE(Said("ERROR: Sprite '")) << ConsoleText();
}

// The collision pass: points, lines, rectangles, ellipses and instance pairs
// against the bounding polygon (x 40..60, y 10..40 at (50, 40)).
TEST_F(SkeletonInstances, CollisionPassUsesThePolygons) {
  CInstance *inst = NewInstance(knight, 50, 40);
  Posed(inst);
  EXPECT_TRUE(inst->CollisionPoint(50, 20, true));
  EXPECT_TRUE(inst->GetPrecise()) << "a posed skeleton is precise";
  EXPECT_EQ(inst->i_bbox.left, 40);
  EXPECT_EQ(inst->i_bbox.bottom, 40);
  EXPECT_FALSE(inst->CollisionPoint(65, 20, true));
  EXPECT_TRUE(inst->CollisionLine(0, 20, 100, 20, true));
  EXPECT_FALSE(inst->CollisionLine(0, 5, 100, 5, true));
  EXPECT_TRUE(inst->CollisionRectangle(55, 15, 80, 25, true));
  EXPECT_FALSE(inst->CollisionRectangle(45, 20, 55, 25, true)) << "inside crosses no edge";
  EXPECT_TRUE(inst->CollisionRectangle(45, 20, 55, 25, false)) << "the box answers without precision";
  EXPECT_TRUE(inst->CollisionEllipse(30, 15, 50, 25, true));
  EXPECT_FALSE(inst->CollisionEllipse(70, 15, 90, 25, true));
  // Another skeleton across the edge, and a sprite.
  CInstance *other = NewInstance(knight, 65, 40);
  Posed(other);
  EXPECT_TRUE(Collision_Instance(inst, other, true));
  other->SetPosition(200, 40);
  Posed(other);
  EXPECT_FALSE(Collision_Instance(inst, other, true));
  const int bitmap = NewSprite({spritetest::kWhite}, 8, 8);
  Sprite_Data(bitmap)->SetPrecise(true);
  CInstance *sprite = NewInstance(bitmap, 56, 30);
  EXPECT_TRUE(Collision_Instance(inst, sprite, true));
  EXPECT_TRUE(Collision_Instance(sprite, inst, true)) << "either order takes the skeleton branch";
  sprite->SetPosition(70, 30);
  EXPECT_FALSE(Collision_Instance(inst, sprite, true));
}

TEST_F(SkeletonInstances, UnposedSkeletonKeepsTheSpriteBox) {
  CInstance *inst = NewInstance(knight, 50, 40);
  int32_t box[4];
  EXPECT_FALSE(inst->GetSkeletonInstance()->GetBoundingBox(box, SkeletonPlacement{0, 50, 40, 1, 1, 0}));
  // The sprite's own box is a point at its origin: only there does it answer.
  EXPECT_TRUE(inst->CollisionPoint(50, 40, false));
  EXPECT_FALSE(inst->CollisionPoint(50, 20, false));
}

// Game code in "Animation Update" replaces the state being posed and deletes
// the sprite it came from: the draw finishes on what it started with, and
// nothing is freed twice or read after its free (the sanitizer build checks).
TEST_F(SkeletonInstances, SpriteChangedInMidPose) {
  CInstance *inst = NewInstance(knight, 30, 30);
  static int s_block;
  static int s_knight;
  s_block = block;
  s_knight = knight;
  AnimationUpdate() = [](CInstance *self) {
    self->SetSpriteIndex(s_block);
    Sprite_Delete(s_knight);
  };
  CSkeletonInstance *before = inst->GetSkeletonInstance();
  ASSERT_NE(before, nullptr);
  Draw_Self(inst);
  EXPECT_EQ(UpdateEvents(), 1);
  EXPECT_NE(inst->i_skeleton, nullptr);
  EXPECT_EQ(inst->i_skeleton->data, Sprite_Data(block)->m_skeleton->data.get());
  std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(Lit(f, 30, 25)) << "the knight posed before the change is drawn";
  AnimationUpdate() = [](CInstance *self) { self->ReleaseSkeleton(); };
  Draw_Self(inst);
  EXPECT_EQ(inst->i_skeleton, nullptr);
  AnimationUpdate() = nullptr;
  Draw_Self(inst); // made again on demand
  EXPECT_NE(inst->i_skeleton, nullptr);
}

TEST_F(SkeletonInstances, CopyInMidPoseAndDestroy) {
  CInstance *inst = NewInstance(knight, 30, 30);
  CInstance *twin = NewInstance(block, 0, 0);
  static CInstance *s_twin;
  s_twin = twin;
  // The instance becomes a copy of another in its own event.
  AnimationUpdate() = [](CInstance *self) { self->Assign(*s_twin, false); };
  twin->GetSkeletonInstance();
  Draw_Self(inst);
  EXPECT_NE(inst->i_skeleton, twin->i_skeleton);
  EXPECT_EQ(inst->i_skeleton->data, twin->i_skeleton->data);
  AnimationUpdate() = nullptr;
  DropInstance(inst); // the destructor frees the state
  DropInstance(twin);
}

} // namespace
