// Skeleton sprites: loading from files and the archive form, the frame
// rule and the pose, slot colours and data, bounds, and drawing in pixels.
#include "SkeletonGL.h"

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Room/Room_Main.h"
#include "Files/Support/Support_Data_Structures.h"

namespace {

using namespace skeletontest;

// Checks skeleton sprites from loading, through posing, to the pixels they draw. A test first
// loads a sprite and keeps its index, then either builds a CSkeletonInstance on the sprite's
// shared CSkeletonSprite data or takes the one a game instance holds. Pose moves that state to a
// frame and placement, and the time, bone and bounds checks read what it left behind, so the order
// of calls matters. The drawing tests go through the built-ins or Draw_Self and read the frame
// back with Grab, clearing between draws so that earlier pixels cannot satisfy a later check.
class SkeletonSprite : public SkeletonGL {};

// The pointer still belongs to the sprite. The index must be valid because the sprite is
// dereferenced unchecked, which is why callers first assert that AddSkeleton gave 0 or more.
CSkeletonSprite *SkeletonOf(int sprite) { return Sprite_Data(sprite)->m_skeleton; }

TEST_F(SkeletonSprite, FileSkeletonReadsItsAtlasAndPage) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  CSprite *sprite = Sprite_Data(s);
  EXPECT_EQ(sprite->GetKind(), SPRITE_SKELETON);
  ASSERT_NE(sprite->m_skeleton, nullptr);
  EXPECT_TRUE(sprite->m_skeleton->IsValid());
  const skel::AtlasPage &page = sprite->m_skeleton->atlas->pages[0];
  EXPECT_GE(page.texture, 0) << "the page image came through the page hook";
  EXPECT_EQ(page.width, 16);
  EXPECT_TRUE(Said("First region name: body, x: 0, y: 0\n")) << ConsoleText();
  EXPECT_TRUE(Said("First page name: Knight.png, size: 16, 16\n"));
  EXPECT_TRUE(Said("Default skin name: default\n"));
  // What the layer does not play is named on the console, and the rest is read.
  EXPECT_TRUE(Said("Skeleton animation walk: the shear timeline of bone arm is skipped\n"));
  EXPECT_TRUE(Said("Skeleton animation walk: the drawOrder timelines are skipped\n"));
  EXPECT_FALSE(Said("events")) << "events are ignored without a word";
  // The atlas goes beside the JSON under the same base name, since the loader derives the atlas
  // name from the JSON name.
  WriteSave("Ik.atlas", KnightAtlas("Knight.png"));
  WriteSave("Ik.json", KnightJson(R"(, "ik": [{"name": "reach", "bones": ["arm"], "target": "root"}])"));
  // Emptied so that the next check can match only text printed by the second load.
  ConsoleText().clear();
  EXPECT_GE(AddSkeleton("Ik.json"), 0);
  EXPECT_TRUE(Said("Skeleton: ik constraints are skipped\n")) << ConsoleText();
}

TEST_F(SkeletonSprite, BadFilesFailWithTheReaderError) {
  WriteSave("bad.atlas", KnightAtlas("bad.png"));
  // Bone b names a parent that no bone in the list has, so the JSON parses but the skeleton cannot
  // be built.
  WriteSave("bad.json", R"({"bones": [{"name": "r"}, {"name": "b", "parent": "nobody"}]})");
  EXPECT_EQ(AddSkeleton("bad.json"), -1);
  EXPECT_TRUE(Said("Error: Parent bone not found: nobody\n")) << ConsoleText();
  ConsoleText().clear();
  // Neither file exists, and the error names the atlas rather than the JSON.
  EXPECT_EQ(AddSkeleton("missing.json"), -1);
  EXPECT_TRUE(Said("Error: The atlas file cannot be read: missing.atlas\n")) << ConsoleText();
  // A sprite that was a skeleton keeps its data when a replacement fails.
  const int s = AddSkeleton("Block.json");
  ASSERT_GE(s, 0);
  CSkeletonSprite *before = SkeletonOf(s);
  // bad.json is still on disk from above and fails on its parent bone again. Comparing the pointer
  // afterwards shows that the old data was neither dropped nor swapped.
  EXPECT_FALSE(Sprite_Data(s)->LoadFromFile("bad.json", 1, true, false, false, true, 0, 0, false));
  EXPECT_EQ(SkeletonOf(s), before);
}

TEST_F(SkeletonSprite, ArchiveRecordIsRefusedButTheArchiveLoads) {
  const std::string json = BlockJson(), atlas = KnightAtlas("p.png"), png = WhitePage();
  std::vector<uint8_t> record;
  // Appends 32 bits with the lowest byte first, whatever the host's byte order: 16 becomes 10 00
  // 00 00 in hex.
  auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The record is a 20-byte header of five words, then the JSON, atlas and PNG bytes back to back.
  // The first three words are the lengths of those parts in the same order.
  word(static_cast<uint32_t>(json.size()));
  word(static_cast<uint32_t>(atlas.size()));
  word(static_cast<uint32_t>(png.size()));
  word(16);
  word(16);
  record.insert(record.end(), json.begin(), json.end());
  record.insert(record.end(), atlas.begin(), atlas.end());
  record.insert(record.end(), png.begin(), png.end());
  CSprite sprite;
  sprite.SetNameAndIndex("sprKnight", 0);
  ASSERT_NE(g_SpriteSkeletonHooks.load, nullptr);
  // True here means the record was well formed, not that a skeleton was made: the sprite is named
  // on the console and its m_skeleton stays null, so loading can carry on.
  EXPECT_TRUE(g_SpriteSkeletonHooks.load(&sprite, record.data(), static_cast<uint32_t>(record.size())));
  EXPECT_TRUE(Said("Skeleton sprite sprKnight:")) << ConsoleText();
  EXPECT_EQ(sprite.m_skeleton, nullptr);
  // Lengths past the archive's end are damage.
  EXPECT_FALSE(g_SpriteSkeletonHooks.load(&sprite, record.data(), static_cast<uint32_t>(record.size() - 1)));
  // Twelve bytes hold the three lengths but end inside the 20-byte header.
  EXPECT_FALSE(g_SpriteSkeletonHooks.load(&sprite, record.data(), 12));
}

TEST_F(SkeletonSprite, EmbeddedPageMakesTheTexture) {
  const std::string json = BlockJson(), atlas = KnightAtlas("p.png"), png = WhitePage();
  // LoadFromData takes one buffer without a header, so the parts must lie in the order JSON,
  // atlas, PNG to match the lengths passed. The test writes no p.png to disk; the page has to come
  // from these bytes.
  const std::string bytes = json + atlas + png;
  auto *s = new CSkeletonSprite();
  ASSERT_TRUE(s->LoadFromData(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(json.size()),
                              static_cast<uint32_t>(atlas.size()), static_cast<uint32_t>(png.size()), 16, 16));
  EXPECT_TRUE(s->IsValid());
  EXPECT_GE(s->atlas->pages[0].texture, 0);
  // The object was made with new and belongs to no sprite, so the test gives it up itself, through
  // Release rather than delete.
  s->Release();
}

TEST_F(SkeletonSprite, FrameCountFollowsTheRoomSpeed) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  CInstance *inst = NewInstance(s);
  CSkeletonInstance *state = inst->GetSkeletonInstance();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->GetAnimationName(0), "walk");
  EXPECT_EQ(state->GetFrameCount(), 45) << "30 frames a second without a room";
  CRoom room;
  room.SetSpeed(60);
  Room_SetCurrent(&room);
  // The count is the animation's length times the room speed: walk lasts 1.5 seconds, so 60 * 1.5
  // = 90, and without a room 30 * 1.5 = 45.
  EXPECT_EQ(state->GetFrameCount(), 90);
  EXPECT_EQ(inst->GetImageNumber(), 90);
  // Run lasts 1 second, giving 60 frames at the same speed. The count follows the current
  // animation, not the sprite.
  state->SetAnimation("run");
  EXPECT_EQ(state->GetFrameCount(), 60);
}

TEST_F(SkeletonSprite, PoseAdvancesByWholeFramesForwardModuloTheLength) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  CRoom room;
  room.SetSpeed(60);
  Room_SetCurrent(&room);
  CSkeletonInstance state(SkeletonOf(s));
  ASSERT_TRUE(state.IsReady());
  state.Pose(95, 10, 10, 1, 1, 0, nullptr);
  EXPECT_NEAR(state.state->GetCurrent(0)->time, 5.0 / 90.0 * 1.5, 1e-6) << "95 mod 90 = 5 frames";
  // The frame is stored as given, while only the time step is reduced by the modulo.
  EXPECT_EQ(state.frame, 95);
  room.SetSpeed(20); // 30 frames
  state.SetAnimation("walk");
  state.Pose(10, 10, 10, 1, 1, 0, nullptr);
  // Taken as a baseline so that the next check measures one step and does not depend on where the
  // track started.
  const float at10 = state.state->GetCurrent(0)->time;
  state.Pose(4, 10, 10, 1, 1, 0, nullptr);
  // 4 - 10 is -6, which wraps to 24 of 30 frames, or 1.2 seconds. The track time runs on past the
  // loop; a jump back would give -0.3 instead.
  EXPECT_NEAR(state.state->GetCurrent(0)->time - at10, 24.0 / 30.0 * 1.5, 1e-5) << "10 -> 4 goes round: 24 frames";
}

TEST_F(SkeletonSprite, SamePoseTwiceAdvancesNothingButRunsTheEvent) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  CInstance *inst = NewInstance(s);
  CSkeletonInstance *state = inst->GetSkeletonInstance();
  ASSERT_NE(state, nullptr);
  // Game code moves a bone: it shows in this pose's world transforms.
  AnimationUpdate() = [](CInstance *self) { self->GetSkeletonInstance()->skeleton->bones[1].x = 5; };
  state->Pose(7, 20, 30, 1, 1, 0, inst);
  EXPECT_EQ(UpdateEvents(), 1);
  const float time = state->state->GetCurrent(0)->time;
  // The event has to run after the animation is applied and before the world transforms are
  // computed, or the moved bone would show one pose late.
  EXPECT_FLOAT_EQ(state->skeleton->bones[1].worldX, 5.0f);
  // A different value is needed here: with 5 again, a skipped update would look the same as a
  // repeated one.
  AnimationUpdate() = [](CInstance *self) { self->GetSkeletonInstance()->skeleton->bones[1].x = 8; };
  state->Pose(7, 20, 30, 1, 1, 0, inst);
  EXPECT_EQ(UpdateEvents(), 2);
  EXPECT_FLOAT_EQ(state->state->GetCurrent(0)->time, time);
  EXPECT_FLOAT_EQ(state->skeleton->bones[1].worldX, 8.0f) << "world transforms updated again";
  // Without an instance an unchanged pose does nothing at all.
  state->Pose(7, 20, 30, 1, 1, 0, nullptr);
  EXPECT_EQ(UpdateEvents(), 2);
}

TEST_F(SkeletonSprite, NegativeScaleFlipsAndKeepsTheRootScalePositive) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  CSkeletonInstance state(SkeletonOf(s));
  state.Pose(1, 0, 0, -2, 1, 0, nullptr);
  EXPECT_TRUE(state.skeleton->flipX);
  EXPECT_FALSE(state.skeleton->flipY);
  // The scale of -2 is split in two: its sign goes to flipX and its size, 2, to the root bone.
  EXPECT_FLOAT_EQ(state.skeleton->Root()->scaleX, 2.0f);
}

TEST_F(SkeletonSprite, TracksAndNames) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  CSkeletonInstance state(SkeletonOf(s));
  state.Pose(12, 0, 0, 1, 1, 0, nullptr);
  skel::Animation *walk = state.animation;
  // Track 1 plays on top of track 0. The frame and the current animation belong to track 0, so
  // both must stay as they were.
  state.SetAnimationExt("run", 1);
  EXPECT_EQ(state.frame, 12);
  EXPECT_EQ(state.animation, walk);
  EXPECT_EQ(state.GetAnimationName(1), "run");
  EXPECT_EQ(state.GetAnimationName(3), "");
  // An unknown name must leave the current animation and frame alone, not stop playback.
  state.SetAnimation("nothing");
  EXPECT_EQ(state.animation, walk);
  EXPECT_EQ(state.frame, 12);
  EXPECT_FLOAT_EQ(state.GetAnimationDuration("run"), 1.0f);
  EXPECT_FLOAT_EQ(state.GetAnimationDuration("nothing"), 0.0f);
  EXPECT_TRUE(Said("WARNING: Could not find animation \"nothing\"\n"));
  state.ClearTrack(1);
  EXPECT_EQ(state.GetAnimationName(1), "");
  // Game code numbers the tracks: one far out is refused, not grown to.
  state.SetAnimationExt("run", 100000000);
  // Tracks 0 and 1 are the ones in use, so a size above 2 would mean the refused index had still
  // grown the list.
  EXPECT_LE(state.state->tracks.size(), 2u);
  EXPECT_EQ(state.GetAnimationName(100000000), "");
  state.SetSkin("gold");
  EXPECT_EQ(state.GetSkinName(), "gold");
  state.SetSkin("nothing");
  EXPECT_EQ(state.GetSkinName(), "gold");
  // A slot with nothing attached and a slot that does not exist both answer with the empty text,
  // so callers cannot tell them apart this way.
  EXPECT_EQ(state.GetAttachment("empty"), "");
  EXPECT_EQ(state.GetAttachment("nobody"), "");
  state.SetAttachment("empty", "flag");
  EXPECT_EQ(state.GetAttachment("empty"), "flag");
  state.SetAttachment("empty", "no such");
  EXPECT_EQ(state.GetAttachment("empty"), "flag");
  // Null detaches, whereas the unknown name above kept the old attachment.
  state.SetAttachment("empty", nullptr);
  EXPECT_EQ(state.GetAttachment("empty"), "");
}

TEST_F(SkeletonSprite, FailedSetupKeepsNoState) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  CSkeletonInstance state(SkeletonOf(s));
  ASSERT_TRUE(state.IsReady());
  // Setup on a ready state drops what it had even when it fails. Nulling the pointers keeps later
  // calls from working on the former skeleton.
  EXPECT_FALSE(state.Setup(nullptr));
  EXPECT_FALSE(state.IsReady());
  EXPECT_EQ(state.state, nullptr);
  EXPECT_EQ(state.bounds, nullptr);
  EXPECT_EQ(state.animation, nullptr);
  // Everything answers as for no skeleton.
  state.Pose(3, 1, 1, 1, 1, 0, nullptr);
  state.SetAnimation("run");
  EXPECT_EQ(state.GetAnimationName(0), "");
  EXPECT_EQ(state.GetFrameCount(), 0);
  int32_t box[4];
  EXPECT_FALSE(state.GetBoundingBox(box, SkeletonPlacement{0, 0, 0, 1, 1, 0}));
  EXPECT_FALSE(state.CollisionPoint(SkeletonPlacement{0, 0, 0, 1, 1, 0}, 0, 0));
}

TEST_F(SkeletonSprite, SlotColourTruncatesEachChannel) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  CSkeletonInstance state(SkeletonOf(s));
  const skel::Slot &slot = state.skeleton->slots[0];
  // Colours go in with red in the low byte and come out as alpha, blue, green, red from the top.
  // Alpha is 0.5 * 255 = 127.5, cut to 127 (0x7F); rounding would give 0x80.
  EXPECT_EQ(CSkeletonSprite::SlotColour(*state.skeleton, slot, 255, 0.5f), 0x7F0000FFu) << "(255, 0, 0, 127)";
  EXPECT_EQ(CSkeletonSprite::SlotColour(*state.skeleton, slot, 0xFFFFFF, 1.0f), 0xFFFFFFFFu);
  state.skeleton->slots[0].g = 0.5f;
  // The slot's own colour multiplies the argument: 255 * 0.5 in green is again cut to 0x7F.
  EXPECT_EQ(CSkeletonSprite::SlotColour(*state.skeleton, slot, 0x00FF00, 1.0f), 0xFF007F00u);
}

TEST_F(SkeletonSprite, SlotDataListsEverySlot) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  const int list = DS_ListCreate();
  SkeletonOf(s)->SlotData(list);
  CDS_List *l = DS_ListTable.Get(list);
  ASSERT_EQ(l->Size(), 5);
  // Each row is slot name, bone and attachment, in slot order. A bare slot is listed as "(none)",
  // unlike GetAttachment, which answers with empty text.
  const char *want[5][3] = {{"body", "torso", "body"},
                            {"weapon", "arm", "sword"},
                            {"cape", "torso", "cape"},
                            {"hitbox", "root", "box"},
                            {"empty", "root", "(none)"}};
  for (int i = 0; i < 5; ++i) {
    const ScriptValue *v = l->GetValue(i);
    // Each entry is a real holding the index of a map, so the kind is checked before the number is
    // used.
    ASSERT_EQ(KindOf(*v), KIND_REAL);
    CDS_Map *map = DS_GetMap(static_cast<int>(v->real));
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(DS_MapFindText(map, "name"), want[i][0]);
    EXPECT_STREQ(DS_MapFindText(map, "bone"), want[i][1]);
    EXPECT_STREQ(DS_MapFindText(map, "attachment"), want[i][2]);
  }
  const int names = DS_ListCreate();
  // Both calls append to the list they are given, so the two animations come first and the two
  // skins follow.
  SkeletonOf(s)->ListAnimations(names);
  SkeletonOf(s)->ListSkins(names);
  CDS_List *n = DS_ListTable.Get(names);
  ASSERT_EQ(n->Size(), 4);
  const char *order[] = {"walk", "run", "default", "gold"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(n->GetValue(i)->str, order[i]);
}

TEST_F(SkeletonSprite, BoundsBoxAndPolygonTests) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  CSkeletonInstance state(SkeletonOf(s));
  int32_t box[4] = {};
  // Frame 0 at (50, 40), unscaled and unrotated. The box reaches 10 to either side and 30 upwards,
  // giving 40 to 60 across and 10 to 40 down.
  const SkeletonPlacement at{0, 50, 40, 1, 1, 0};
  EXPECT_FALSE(state.GetBoundingBox(box, at)) << "a fresh state has no box";
  state.Pose(at);
  ASSERT_TRUE(state.GetBoundingBox(box, at));
  EXPECT_EQ(box[0], 40);
  EXPECT_EQ(box[1], 10);
  EXPECT_EQ(box[2], 60);
  EXPECT_EQ(box[3], 40);
  EXPECT_TRUE(state.CollisionPoint(at, 50, 20));
  EXPECT_FALSE(state.CollisionPoint(at, 70, 20));
  EXPECT_TRUE(state.CollisionLine(at, 0, 20, 100, 20));
  EXPECT_FALSE(state.CollisionLine(at, 0, 0, 100, 0));
  EXPECT_FALSE(state.CollisionRectangle(at, 45, 20, 55, 25)) << "wholly inside, crossing no edge";
  // Spanning 55 to 80, this rectangle crosses the right edge at 60, which is what counts as a hit.
  EXPECT_TRUE(state.CollisionRectangle(at, 55, 20, 80, 25));
  const int32_t ellipse[4] = {30, 15, 50, 25};
  EXPECT_TRUE(state.CollisionEllipse(at, ellipse));
  const int32_t away[4] = {0, 0, 20, 8};
  EXPECT_FALSE(state.CollisionEllipse(at, away));
  // Another skeleton overlapping the edge, and one far off.
  CSkeletonInstance other(SkeletonOf(s));
  // At x 65 the other box covers 55 to 75 and overlaps 55 to 60; at 150 it starts at 140. The test
  // never poses the other state, so the call must place it itself.
  EXPECT_TRUE(state.CollisionSkeleton(at, &other, SkeletonPlacement{0, 65, 40, 1, 1, 0}));
  EXPECT_FALSE(state.CollisionSkeleton(at, &other, SkeletonPlacement{0, 150, 40, 1, 1, 0}));
}

TEST_F(SkeletonSprite, DrawSkeletonInPixels) {
  const int s = AddSkeleton("Block.json");
  ASSERT_GE(s, 0);
  EXPECT_EQ(CallReal("draw_skeleton", {static_cast<double>(s), 0, 0, 0, 40, 30, 1, 1, 0, 0xFFFFFF, 1}), -1.0);
  // draw_skeleton takes texts for the names; reals are the empty name.
  std::vector<uint8_t> f = Grab();
  // The 20 by 20 block is centred on (40, 30), and both ends of the lit box are inclusive.
  EXPECT_TRUE(LitBoxIs(f, 30, 20, 49, 39));
  // Red through the colour argument, half transparent over black.
  Clear();
  std::vector<ScriptValue> args = Reals({static_cast<double>(s), 0, 0, 0, 40, 30, 1, 1, 0, 255, 0.5});
  // The old value is released before its place is taken by a text. The name matches nothing in the
  // skeleton, yet the block must still be drawn.
  FreeValue(args[1]);
  args[1] = MakeString("nothing");
  ScriptValue r = Call("draw_skeleton", std::move(args));
  FreeValue(r);
  f = Grab();
  const drawtest::Rgba c = At(f, 40, 30);
  EXPECT_NEAR(c.r, 127, 3);
  EXPECT_EQ(c.g, 0);
  EXPECT_EQ(c.b, 0);
}

TEST_F(SkeletonSprite, DrawTimeAndCollisionInPixels) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  CallReal("draw_set_colour", {0xFFFFFF}); // the lines take the draw colour
  EXPECT_EQ(CallReal("draw_skeleton_collision", {static_cast<double>(s), 0, 0, 48, 40, 1, 1, 0, 0}), -1.0);
  std::vector<uint8_t> f = Grab();
  int x0, y0, x1, y1;
  ASSERT_TRUE(LitBox(f, &x0, &y0, &x1, &y1)) << "box and polygon lines";
  // The placement is (48, 40), so the same box as in the bounds test lands on 38 to 58 across and
  // 10 to 40 down, with a pixel of slack for line rasterising.
  EXPECT_NEAR(x0, 38, 1);
  EXPECT_NEAR(x1, 58, 1);
  EXPECT_NEAR(y0, 10, 1);
  EXPECT_NEAR(y1, 40, 1);
  EXPECT_FALSE(Lit(f, 48, 25)) << "only outlines";
  Clear();
  const int block = AddSkeleton("Block.json");
  EXPECT_EQ(CallReal("draw_skeleton_time", {static_cast<double>(block), 0, 0, 0.5, 20, 20, 1, 1, 0, 0xFFFFFF, 1}),
            -1.0);
  f = Grab();
  EXPECT_TRUE(Lit(f, 20, 20));
  // A bitmap sprite draws nothing.
  Clear();
  const int bitmap = NewSprite({spritetest::kWhite}, 8, 8);
  // The index is valid but the sprite has no skeleton, and the built-in returns the same -1 as
  // after a real draw, so only the pixels tell them apart.
  EXPECT_EQ(CallReal("draw_skeleton", {static_cast<double>(bitmap), 0, 0, 0, 40, 30, 1, 1, 0, 0xFFFFFF, 1}), -1.0);
  EXPECT_EQ(LitCount(Grab()), 0);
}

TEST_F(SkeletonSprite, DrawSelfPosesTheInstanceAndItsCollisionBoxes) {
  const int s = AddSkeleton("Block.json");
  ASSERT_GE(s, 0);
  CInstance *inst = NewInstance(s, 30, 30);
  Draw_Self(inst);
  // Draw_Self hands the instance to the pose, so the update event runs exactly once per draw.
  EXPECT_EQ(UpdateEvents(), 1);
  std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(Lit(f, 30, 30));
  // The block reaches about 10 pixels from (30, 30), so x 50 lies outside it.
  EXPECT_FALSE(Lit(f, 50, 30));
  EXPECT_EQ(inst->GetSkeletonInstance()->skeleton->x, 30.0f);
}

} // namespace
