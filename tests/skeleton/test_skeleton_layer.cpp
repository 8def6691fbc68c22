// The skeleton layer on its own: atlas text, skeleton JSON (and its
// refusals), world transforms with y down, timelines and curves, tracks and
// mixes, bounding polygons.
#include "SkeletonFixtures.h"

#include <cmath>

namespace {

using namespace skeletontest;

// Reads the knight anew for a test. The atlas is declared before the data that was read against
// it, and members are destroyed in reverse order, so the data goes first and the atlas outlives
// it.
class SkeletonLayer : public ::testing::Test {
protected:
  void SetUp() override {
    atlas = ReadAtlas(KnightAtlas());
    std::string error;
    data = ReadData(KnightJson(), atlas.get(), &error);
    ASSERT_NE(data, nullptr) << error;
  }
  std::unique_ptr<skel::Atlas> atlas;
  std::unique_ptr<skel::SkeletonData> data;
};

TEST(SkeletonAtlas, PagesAndRegions) {
  auto atlas = ReadAtlas(KnightAtlas());
  ASSERT_NE(atlas, nullptr);
  ASSERT_EQ(atlas->pages.size(), 1u);
  EXPECT_EQ(atlas->pages[0].name, "Knight.png");
  EXPECT_EQ(atlas->pages[0].width, 16);
  ASSERT_EQ(atlas->regions.size(), 2u);
  const skel::AtlasRegion *arm = atlas->FindRegion("arm");
  ASSERT_NE(arm, nullptr);
  EXPECT_EQ(arm->x, 8);
  EXPECT_EQ(arm->height, 16);
  // Texture coordinates are pixels divided by the page size: 8 / 16 = 0.5 for the left edge. The
  // right edge at 1.0 is the edge of the page.
  EXPECT_FLOAT_EQ(arm->u, 0.5f);
  EXPECT_FLOAT_EQ(arm->u2, 1.0f);
  EXPECT_FLOAT_EQ(arm->v2, 1.0f);
  EXPECT_EQ(atlas->FindRegion("nothing"), nullptr);
}

TEST(SkeletonAtlas, PageHookGetsTheFolderPath) {
  // Static, so that the lambda can write to it without a capture.
  static std::string seen;
  const std::string text = KnightAtlas();
  std::string error;
  auto atlas = skel::Atlas_Read(
      text.data(), text.size(), "hero/",
      [](skel::AtlasPage *page, const std::string &path) {
        seen = path;
        page->texture = 7;
      },
      &error);
  ASSERT_NE(atlas, nullptr) << error;
  EXPECT_EQ(seen, "hero/Knight.png");
  // The hook gets a pointer to the page, and what it stores there must still be in the atlas that
  // is returned. The 7 is only a mark to recognise.
  EXPECT_EQ(atlas->pages[0].texture, 7);
}

TEST(SkeletonAtlas, BadTextIsRefused) {
  // An empty text, a page size that starts with a letter, and a region whose xy has a single
  // number. Each must give null together with a reason.
  const std::vector<std::string> bad = {"", "\npage.png\nsize: x, 4\n", "\npage.png\nr\n  xy: 1\n"};
  for (const std::string &t : bad) {
    std::string error;
    EXPECT_EQ(skel::Atlas_Read(t.data(), t.size(), "", nullptr, &error), nullptr) << t;
    EXPECT_FALSE(error.empty()) << t;
  }
}

TEST_F(SkeletonLayer, ReadsBonesSlotsSkinsAndAnimations) {
  ASSERT_EQ(data->bones.size(), 3u);
  // Parents are stored as indices into the bone list: the arm, bone 2, hangs on the torso, bone 1.
  EXPECT_EQ(data->bones[2].parent, 1);
  EXPECT_FLOAT_EQ(data->bones[1].length, 12.0f);
  ASSERT_EQ(data->slots.size(), 5u);
  EXPECT_FALSE(data->slots[4].hasAttachment);
  ASSERT_EQ(data->skins.size(), 2u);
  ASSERT_NE(data->defaultSkin, nullptr);
  EXPECT_EQ(data->defaultSkin->name, "default");
  // A skin is searched by slot index and attachment name together, so the index has to match the
  // slot order in the file.
  const skel::Attachment *sword = data->defaultSkin->Find(1, "sword");
  ASSERT_NE(sword, nullptr);
  EXPECT_EQ(sword->type, skel::ATTACHMENT_MESH);
  EXPECT_EQ(data->defaultSkin->Find(2, "cape")->type, skel::ATTACHMENT_SKINNED_MESH);
  EXPECT_EQ(data->defaultSkin->Find(3, "box")->type, skel::ATTACHMENT_BOUNDING_BOX);
  EXPECT_EQ(data->defaultSkin->Find(0, "body")->type, skel::ATTACHMENT_REGION);
  ASSERT_EQ(data->animations.size(), 2u);
  EXPECT_EQ(data->animations[0]->name, "walk");
  EXPECT_FLOAT_EQ(data->animations[0]->duration, 1.5f);
  EXPECT_FLOAT_EQ(data->animations[1]->duration, 1.0f);
  // Mesh uvs are placed inside the region (the right half of the page).
  EXPECT_FLOAT_EQ(sword->meshUVs[0], 0.5f);
  // The uvs are stored as u, v pairs, so entries 0 and 2 are the u of the first two vertices. They
  // land on the region's two edges, 0.5 and 1.0, and not on 0 and 1 of the whole page.
  EXPECT_FLOAT_EQ(sword->meshUVs[2], 1.0f);
}

TEST_F(SkeletonLayer, WorldTransformsGrowDownward) {
  skel::Skeleton sk(data.get());
  sk.x = 100;
  sk.y = 50;
  // World values are computed only by this call. A change to the position, a bone or a flip has no
  // effect on them until it runs again, which is why it is repeated after each change below.
  sk.UpdateWorldTransform();
  std::vector<float> v;
  // The torso is 10 up: its region spans 20 x 20 around (100, 40).
  sk.WorldVertices(sk.slots[0], *sk.slots[0].attachment, &v);
  ASSERT_EQ(v.size(), 8u);
  EXPECT_FLOAT_EQ(v[0], 90.0f); // bottom left
  EXPECT_FLOAT_EQ(v[1], 50.0f);
  EXPECT_FLOAT_EQ(v[2], 90.0f); // upper left
  EXPECT_FLOAT_EQ(v[3], 30.0f);
  EXPECT_FLOAT_EQ(v[4], 110.0f);
  EXPECT_FLOAT_EQ(v[5], 30.0f);
  // Rotating the root 90 degrees (counter-clockwise on screen) moves the arm's bone above the torso's.
  sk.Root()->rotation = 90;
  sk.UpdateWorldTransform();
  // Bone world values leave out the skeleton's own (100, 50). The torso lies 10 above the root,
  // and a quarter turn takes it to (-10, 0). The arm, 10 to the right of the torso, turns to 10
  // above it: (-10, -10) with y down. The sine and cosine of 90 degrees are not exact in floats,
  // hence the tolerance.
  EXPECT_NEAR(sk.bones[1].worldX, -10.0f, 1e-4);
  EXPECT_NEAR(sk.bones[1].worldY, 0.0f, 1e-4);
  EXPECT_NEAR(sk.bones[2].worldX, -10.0f, 1e-4);
  EXPECT_NEAR(sk.bones[2].worldY, -10.0f, 1e-4);
  // Flipping x mirrors.
  sk.Root()->rotation = 0;
  sk.flipX = true;
  sk.UpdateWorldTransform();
  // With no rotation the arm is at x = 10, so the flip must give -10.
  EXPECT_NEAR(sk.bones[2].worldX, -10.0f, 1e-4);
}

TEST_F(SkeletonLayer, SkinnedMeshBlendsItsBones) {
  skel::Skeleton sk(data.get());
  sk.UpdateWorldTransform();
  std::vector<float> v;
  sk.WorldVertices(sk.slots[2], *sk.slots[2].attachment, &v);
  // Three vertices with an x and a y each. A vertex is the weighted sum of its position as seen
  // from each of its bones: for the second one, 0.5 * 4 + 0.5 * 14 = 9.
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0], 0.0f); // on the torso
  EXPECT_FLOAT_EQ(v[1], -10.0f);
  EXPECT_FLOAT_EQ(v[2], 9.0f); // half torso (4), half arm (14)
  EXPECT_FLOAT_EQ(v[3], -10.0f);
  EXPECT_FLOAT_EQ(v[4], 10.0f); // 4 up from the arm
  EXPECT_FLOAT_EQ(v[5], -14.0f);
}

TEST_F(SkeletonLayer, TimelinesAndCurves) {
  skel::Skeleton sk(data.get());
  const skel::Animation &walk = *data->animations[0];
  // 0.75 s is half of the 1.5 s walk, so the values that change evenly are half way: the rotation
  // from 0 to 90 gives 45, and the slot's blue from 255 to 0 gives 0.5. The last argument is the
  // weight; 1 takes the animation's value in full.
  skel::Animation_Apply(walk, &sk, 0.75f, true, 1.0f);
  EXPECT_NEAR(sk.bones[1].rotation, 45.0f, 1e-4);
  EXPECT_FLOAT_EQ(sk.bones[2].x, 10.0f) << "stepped: the first key holds until the next";
  EXPECT_NEAR(sk.bones[2].scaleX, 1.5f, 1e-5);
  EXPECT_NEAR(sk.slots[0].b, (255.0f + 0.0f) / 2 / 255.0f, 1e-4);
  EXPECT_NEAR(sk.slots[0].a, (1.0f + 128.0f / 255.0f) / 2, 1e-4);
  ASSERT_NE(sk.slots[4].attachment, nullptr) << "the attachment key at 0.75 s";
  EXPECT_EQ(sk.slots[4].attachment->name, "flag");
  // Going back in time must undo the attachment key passed at 0.75 s: the result depends on the
  // time given, not on what was applied before.
  skel::Animation_Apply(walk, &sk, 0.5f, true, 1.0f);
  EXPECT_EQ(sk.slots[4].attachment, nullptr);
  // Looping wraps the time; past the end without looping holds the last key.
  skel::Animation_Apply(walk, &sk, 1.5f + 0.75f, true, 1.0f);
  // 2.25 s wraps to 0.75 s, so the first result comes back. The tolerance is wider because the
  // wrapped time carries its own rounding.
  EXPECT_NEAR(sk.bones[1].rotation, 45.0f, 1e-3);
  skel::Animation_Apply(walk, &sk, 4.0f, false, 1.0f);
  EXPECT_NEAR(sk.bones[1].rotation, 90.0f, 1e-4);
  EXPECT_FLOAT_EQ(sk.bones[2].x, 16.0f);
  // The bezier of "run" eases in: a quarter of the way is well under a quarter of the angle.
  skel::Animation_Apply(*data->animations[1], &sk, 0.25f, false, 1.0f);
  // A straight line would give 10 here, and the factor 0.8 demands a clear easing, not a rounding
  // difference. The torso stood at 90 from the call before, so this also shows that full weight
  // replaces the old value.
  EXPECT_LT(sk.bones[1].rotation, 10.0f * 0.8f);
  EXPECT_GT(sk.bones[1].rotation, 0.0f);
}

TEST(SkeletonCurve, Shapes) {
  // A curve left as constructed is linear.
  skel::Curve linear, stepped, bezier;
  stepped.type = skel::CURVE_STEPPED;
  bezier.type = skel::CURVE_BEZIER;
  bezier.cx1 = 0.25f;
  bezier.cy1 = 0.0f;
  bezier.cx2 = 0.75f;
  bezier.cy2 = 1.0f;
  EXPECT_FLOAT_EQ(linear.Apply(0.3f), 0.3f);
  // A stepped curve stays at 0 right up to the next key, even nine tenths of the way there.
  EXPECT_FLOAT_EQ(stepped.Apply(0.9f), 0.0f);
  EXPECT_NEAR(bezier.Apply(0.5f), 0.5f, 1e-4); // symmetric
  // The handles make an S shape: slow at both ends, fast in the middle. At parameter 0.25, for
  // example, the curve passes through about (0.227, 0.156), below the diagonal, and it mirrors
  // that above the middle.
  EXPECT_LT(bezier.Apply(0.2f), 0.2f);
  EXPECT_GT(bezier.Apply(0.8f), 0.8f);
  EXPECT_NEAR(bezier.Apply(1.0f), 1.0f, 1e-4);
}

TEST_F(SkeletonLayer, TracksMixAndClear) {
  skel::Skeleton sk(data.get());
  skel::AnimationStateData mixes(data.get());
  skel::AnimationState state(&mixes);
  skel::Animation *walk = data->animations[0].get(), *run = data->animations[1].get();
  mixes.SetMix(walk, run, 0.5f);
  EXPECT_FLOAT_EQ(mixes.GetMix(walk, run), 0.5f);
  // The mix time belongs to one direction. The unset way back is 0, which means an immediate
  // change.
  EXPECT_FLOAT_EQ(mixes.GetMix(run, walk), 0.0f);
  state.SetAnimation(0, walk, true);
  state.Update(1.5f); // walk's end: torso at 90
  state.SetAnimation(0, run, true);
  // The old animation is kept as previous because a mix time of 0.5 s is set for walk to run.
  ASSERT_NE(state.GetCurrent(0)->previous, nullptr);
  // A quarter of a second is half of the 0.5 s mix. The outgoing walk runs on meanwhile: 1.75 s
  // wraps to 0.25 s, where the torso is at 90 * 0.25 / 1.5 = 15.
  state.Update(0.25f);
  state.Apply(&sk);
  // Half way through the mix, between walk at 0.25 s (15) and run's eased value.
  EXPECT_GT(sk.bones[1].rotation, 5.0f);
  EXPECT_LT(sk.bones[1].rotation, 15.0f);
  // The mix has now run for 0.75 s, more than its 0.5 s, and Update alone drops the previous
  // animation; no Apply is needed for that.
  state.Update(0.5f);
  EXPECT_EQ(state.GetCurrent(0)->previous, nullptr) << "the mix is over";
  state.SetAnimation(1, walk, true);
  // Setting track 1 made the list grow to two. Clearing a track empties its place but does not
  // shrink the list, so the numbers of the other tracks stay valid.
  EXPECT_EQ(state.tracks.size(), 2u);
  EXPECT_EQ(state.GetCurrent(3), nullptr);
  state.ClearTrack(1);
  EXPECT_EQ(state.GetCurrent(1), nullptr);
  state.ClearTrack(9); // outside the tracks: nothing
  EXPECT_EQ(state.tracks.size(), 2u);
}

TEST_F(SkeletonLayer, SkinsSwapAttachmentsOfTheSameName) {
  skel::Skeleton sk(data.get());
  ASSERT_TRUE(sk.SetSkinByName("default"));
  // Fills the slots from the active skin, so that slot 0 holds the default body before the swap.
  sk.SetSlotsToSetupPose();
  const skel::Attachment *plain = sk.slots[0].attachment;
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(sk.SetSkinByName("nothing"));
  ASSERT_TRUE(sk.SetSkinByName("gold"));
  // Changing the skin swaps the attachment already in the slot at once, without a return to the
  // setup pose. The name stays the same but the gold body is drawn from another region, which the
  // next line checks.
  EXPECT_NE(sk.slots[0].attachment, plain);
  EXPECT_EQ(sk.slots[0].attachment->region->name, "arm");
  // A slot the skin lacks keeps the default skin's attachment.
  sk.SetSlotsToSetupPose();
  EXPECT_EQ(sk.slots[1].attachment->name, "sword");
}

TEST_F(SkeletonLayer, BoundsOfThePose) {
  skel::Skeleton sk(data.get());
  sk.x = 50;
  sk.y = 40;
  sk.UpdateWorldTransform();
  skel::SkeletonBounds b;
  b.Update(sk);
  // Only the slot holding a bounding box gives a polygon; regions and meshes add nothing to the
  // bounds.
  ASSERT_EQ(b.polygons.size(), 1u);
  EXPECT_FLOAT_EQ(b.minX, 40.0f);
  EXPECT_FLOAT_EQ(b.maxX, 60.0f);
  EXPECT_FLOAT_EQ(b.minY, 10.0f);
  EXPECT_FLOAT_EQ(b.maxY, 40.0f);
  EXPECT_TRUE(b.ContainsPoint(50, 20));
  // The right edge is at 60, so 61 is just outside it.
  EXPECT_FALSE(b.ContainsPoint(61, 20));
  EXPECT_TRUE(b.IntersectsSegment(30, 20, 70, 20));
  // Only crossings of an edge count here. A caller that also wants segments lying inside has to
  // ask ContainsPoint as well.
  EXPECT_FALSE(b.IntersectsSegment(45, 20, 55, 25)) << "wholly inside crosses no edge";
  EXPECT_FALSE(b.IntersectsSegment(0, 0, 10, 10));
  // Without bounding boxes the bounds hold nothing and an empty box.
  std::string error;
  auto block = ReadData(BlockJson(), atlas.get(), &error);
  ASSERT_NE(block, nullptr) << error;
  skel::Skeleton plain(block.get());
  plain.x = 50;
  plain.UpdateWorldTransform();
  // The same bounds object is used again, so the knight's polygon and its 40 to 60 range must be
  // cleared, not kept or merged. The skeleton stands at x = 50, yet the empty box is at 0.
  b.Update(plain);
  EXPECT_TRUE(b.polygons.empty());
  EXPECT_FLOAT_EQ(b.minX, 0.0f);
  EXPECT_FLOAT_EQ(b.maxX, 0.0f);
  EXPECT_FALSE(b.ContainsPoint(50, 0));
}

// Each file is refused with a reason, never read out of range.
TEST(SkeletonJson, BadFilesAreRefused) {
  auto atlas = ReadAtlas(KnightAtlas());
  // A case holds what is wrong, the JSON, and a piece of the message expected. In "triangle index"
  // there are two vertices, so index 2 is one too many. In "weight bone" the numbers read one
  // bone, number 5, x, y and weight, while the file has only bone 0. In "weights short" the uvs
  // promise two vertices and the weights end after one.
  struct Case {
    const char *what, *json, *reason;
  } cases[] = {
      {"not JSON", "{\"bones\": [", "Invalid JSON"},
      {"no bones", "{}", "no bones"},
      {"unknown parent", R"({"bones": [{"name": "r"}, {"name": "b", "parent": "x"}]})", "Parent bone not found: x"},
      {"second root", R"({"bones": [{"name": "r"}, {"name": "b"}]})", "Only the first bone"},
      {"slot bone", R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "q"}]})", "Slot bone not found: q"},
      {"skin slot", R"({"bones": [{"name": "r"}], "skins": {"default": {"nope": {}}}})", "Skin slot not found: nope"},
      {"region", R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r"}],
          "skins": {"default": {"s": {"a": {"width": 1}}}}})",
       "Region not found in atlas: a"},
      {"triangle index", R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r"}],
          "skins": {"default": {"s": {"m": {"type": "mesh", "path": "arm", "uvs": [0, 0, 1, 1],
          "vertices": [0, 0, 1, 1], "triangles": [0, 1, 2]}}}}})",
       "triangle index is out of range"},
      {"uv count", R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r"}],
          "skins": {"default": {"s": {"m": {"type": "mesh", "path": "arm", "uvs": [0, 0],
          "vertices": [0, 0, 1, 1], "triangles": []}}}}})",
       "uvs do not match"},
      {"weight bone", R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r"}],
          "skins": {"default": {"s": {"m": {"type": "skinnedmesh", "path": "arm", "uvs": [0, 0],
          "vertices": [1, 5, 0, 0, 1], "triangles": []}}}}})",
       "bone out of range"},
      {"weights short", R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r"}],
          "skins": {"default": {"s": {"m": {"type": "skinnedmesh", "path": "arm", "uvs": [0, 0, 1, 1],
          "vertices": [1, 0, 0, 0, 1], "triangles": []}}}}})",
       "weights end early"},
      {"box points", R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r"}],
          "skins": {"default": {"s": {"b": {"type": "boundingbox", "vertices": [0, 0, 1]}}}}})",
       "three x, y points"},
      {"animation bone", R"({"bones": [{"name": "r"}], "animations": {"a": {"bones": {"q": {}}}}})",
       "Animation bone not found: q"},
      {"animation slot", R"({"bones": [{"name": "r"}], "animations": {"a": {"slots": {"q": {}}}}})",
       "Animation slot not found: q"},
      {"key order", R"({"bones": [{"name": "r"}], "animations": {"a": {"bones": {"r": {"rotate":
          [{"time": 1}, {"time": 0.5}]}}}}})",
       "out of order"},
      {"attachment type", R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r"}],
          "skins": {"default": {"s": {"x": {"type": "clipping"}}}}})",
       "Unknown attachment type"},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_EQ(ReadData(c.json, atlas.get(), &error), nullptr) << c.what;
    // The reason only has to occur within the message. Without this check a file refused for some
    // other mistake would pass, and the rule it was written for would go untested.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

TEST(SkeletonJson, TextIsReadOnlyUpToItsLength) {
  auto atlas = ReadAtlas(KnightAtlas());
  const std::string json = BlockJson() + "garbage after the text";
  std::string error;
  // The length passed leaves out the garbage, so reading on to the terminating zero would fail
  // here. One character less, on the next line, cuts the skeleton's own text short and must be
  // refused.
  EXPECT_NE(skel::SkeletonData_Read(json.data(), BlockJson().size(), atlas.get(), &error), nullptr) << error;
  EXPECT_EQ(skel::SkeletonData_Read(json.data(), BlockJson().size() - 1, atlas.get(), &error), nullptr);
}

TEST(SkeletonJson, AttachmentsNeedNoSkinAndTheRootHasNoParent) {
  std::string error;
  // No atlas is passed: this file has no skins, so no region has to be looked up. The slot names
  // an attachment "a" that nothing defines, which is accepted.
  auto data = ReadData(
      R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "a"}]})", nullptr,
      &error);
  ASSERT_NE(data, nullptr) << error;
  EXPECT_EQ(data->defaultSkin, nullptr);
  skel::Skeleton sk(data.get());
  EXPECT_EQ(sk.slots[0].attachment, nullptr) << "no skin holds it: the slot starts empty";
  EXPECT_EQ(data->bones[0].parent, -1);
}

} // namespace

namespace {

using namespace skeletontest;

// Whatever a damaged file holds, what the reader accepts can be posed,
// bounded and drawn from without reading out of range (the sanitizer build
// runs this too). Bounded and seeded, so every run sees the same files.
TEST(SkeletonJson, DamagedFilesReadSafely) {
  auto atlas = ReadAtlas(KnightAtlas());
  const std::string base = KnightJson();
  // Characters that JSON itself uses, so an edit often leaves text the parser can get some way
  // into, which reaches deeper checks than random bytes would.
  const char kBytes[] = "{}[],:\"0123456789-.e tnul";
  uint32_t seed = 20261216u;
  auto next = [&seed]() {
    // The multiplication is meant to wrap at 32 bits. In such a generator the low bits repeat
    // after a short cycle, so the top 24 are used.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  int accepted = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = next() % text.size();
      // One edit in eight cuts the text off at the chosen place, and the others replace one
      // character.
      if (next() % 8 == 0)
        text.resize(at);
      else
        text[at] = kBytes[next() % (sizeof kBytes - 1)];
      // A cut at position 0 leaves nothing, and the next edit would then take a remainder by zero.
      if (text.empty()) break;
    }
    std::string error;
    auto data = ReadData(text, atlas.get(), &error);
    if (data == nullptr) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    ++accepted;
    skel::Skeleton sk(data.get());
    for (const auto &a : data->animations) {
      // Two ways through the timelines: looped at full weight inside the animation, then unlooped
      // at half weight at a time beyond the usual end.
      skel::Animation_Apply(*a, &sk, 0.3f, true, 1.0f);
      skel::Animation_Apply(*a, &sk, 7.0f, false, 0.5f);
    }
    // The bounds and vertices below are built from the bones' world values, so this has to come
    // first.
    sk.UpdateWorldTransform();
    skel::SkeletonBounds bounds;
    bounds.Update(sk);
    bounds.ContainsPoint(1, 1);
    std::vector<float> v;
    for (const skel::Slot &slot : sk.slots) {
      if (slot.attachment == nullptr) continue;
      sk.WorldVertices(slot, *slot.attachment, &v);
      for (int index : slot.attachment->triangles) {
        // Vertex i uses floats 2i and 2i + 1, so index 3 needs at least 8 of them, both in the
        // positions and in the uvs. A negative index becomes a huge number in the cast and fails
        // here too.
        ASSERT_LT(static_cast<size_t>(index) * 2 + 1, v.size());
        ASSERT_LT(static_cast<size_t>(index) * 2 + 1, slot.attachment->meshUVs.size());
      }
    }
  }
  // If every damaged file were refused, the checks in the loop would not have run at all.
  EXPECT_GT(accepted, 0) << "some damage leaves a readable skeleton";
}

TEST(SkeletonAtlas, DamagedTextReadsSafely) {
  const std::string base = KnightAtlas();
  uint32_t seed = 7u;
  for (int round = 0; round < 1500; ++round) {
    std::string text = base;
    // The generator is stepped twice in a round, once for the position and once for the character,
    // so the two do not come from the same number. The text keeps its length, so it cannot become
    // empty.
    seed = seed * 1664525u + 1013904223u;
    const size_t at = (seed >> 8) % text.size();
    seed = seed * 1664525u + 1013904223u;
    text[at] = "\n :,x9-"[(seed >> 8) % 7];
    std::string error;
    // The page hook may be null; pages are then read without a call for them.
    auto atlas = skel::Atlas_Read(text.data(), text.size(), "", nullptr, &error);
    if (atlas == nullptr) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    // An accepted atlas must be consistent in itself: a region whose page cannot be found would
    // fail only later, when it is drawn.
    for (const skel::AtlasRegion &r : atlas->regions) ASSERT_NE(atlas->PageOf(r), nullptr);
  }
}

} // namespace

#include "Platform/Console.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Quillfire.h"
#include "Files/Sprite/Sprite_Class.h"

namespace {

TEST(SkeletonCallbacks, InstallingTheCallbacksFillsTheSkeletonTables) {
  // The console hook is kept and put back after InstallCallbacks, so whatever that call stores
  // there does not replace the one in use.
  void (*console)(const char *) = g_DebugAppendOutputHook;
  // Both tables are emptied first, so an entry found set below must come from InstallCallbacks and
  // not from an earlier test. They are left filled afterwards.
  g_SpriteSkeletonHooks = {};
  g_InstanceSkeletonHooks = {};
  InstallCallbacks();
  g_DebugAppendOutputHook = console;
  EXPECT_NE(g_SpriteSkeletonHooks.load, nullptr);
  EXPECT_NE(g_SpriteSkeletonHooks.loadFile, nullptr);
  EXPECT_NE(g_SpriteSkeletonHooks.draw, nullptr);
  EXPECT_NE(g_SpriteSkeletonHooks.free, nullptr);
  EXPECT_NE(g_InstanceSkeletonHooks.make, nullptr);
  EXPECT_NE(g_InstanceSkeletonHooks.release, nullptr);
  EXPECT_NE(g_InstanceSkeletonHooks.frameCount, nullptr);
  EXPECT_NE(g_InstanceSkeletonHooks.collisionSkeleton, nullptr);
}

} // namespace
