// The skeleton built-ins called the way game code calls them: their places
// in the graphics family, results without a skeleton, argument errors, and
// what each hands on to the instance's skeleton or the sprite.
#include "SkeletonGL.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/Support_Data_Structures.h"
#include "support/family_tables.h"

#include <cstring>

namespace {

using namespace skeletontest;

// The order is part of the contract: the first test looks up entry 0 and expects entry i at that
// index plus i. A name added or moved here needs the same change in kCounts, which is matched by
// position only.
constexpr const char *kNames[23] = {"skeleton_animation_set",
                                    "skeleton_animation_set_ext",
                                    "skeleton_animation_get",
                                    "skeleton_animation_get_ext",
                                    "skeleton_animation_mix",
                                    "skeleton_animation_clear",
                                    "skeleton_animation_get_duration",
                                    "skeleton_skin_set",
                                    "skeleton_skin_get",
                                    "skeleton_attachment_set",
                                    "skeleton_attachment_get",
                                    "skeleton_attachment_create",
                                    "skeleton_collision_draw_set",
                                    "skeleton_bone_data_get",
                                    "skeleton_bone_data_set",
                                    "skeleton_bone_state_get",
                                    "skeleton_bone_state_set",
                                    "draw_skeleton",
                                    "draw_skeleton_time",
                                    "draw_skeleton_collision",
                                    "skeleton_animation_list",
                                    "skeleton_skin_list",
                                    "skeleton_slot_data"};
// Argument counts, paired with kNames by position. Entry 11, for example, is the 8 of
// skeleton_attachment_create, and the call in SkinsAndAttachments passes eight values.
constexpr int kCounts[23] = {1, 2, 0, 1, 3, 1, 1, 1, 2, 2, 2, 8, 1, 2, 2, 2, 2, 11, 11, 9, 2, 2, 2};

// Gives the tests one knight sprite and one instance of it at (50, 40). The two call helpers free
// the script value they get back, so a test handles only plain doubles and std::string texts.
class SkeletonBuiltins : public SkeletonGL {
protected:
  void SetUp() override {
    SkeletonGL::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be checked
    // here before anything is loaded. The ASSERT below works the same way: if the knight does not
    // load, inst stays null and the test body is not run.
    if (HasFatalFailure()) return;
    knight = AddSkeleton("hero/Knight.json");
    ASSERT_GE(knight, 0);
    inst = NewInstance(knight, 50, 40);
  }
  static ScriptValue Text(const char *t) { return MakeString(t); }
  // The built-in's result as a text ("<real n>" for a real).
  std::string CallText(const char *name, std::vector<ScriptValue> args, CInstance *self) {
    ScriptValue r = Call(name, std::move(args), self);
    // The text is copied out before FreeValue, so the returned string does not depend on the
    // value's storage. A number comes back as, say, "<real -1.000000>", which cannot be mistaken
    // for the empty text that several tests expect.
    std::string out = KindOf(r) == KIND_STRING ? std::string(r.str) : "<real " + std::to_string(r.real) + ">";
    FreeValue(r);
    return out;
  }
  double CallOn(const char *name, std::vector<ScriptValue> args, CInstance *self) {
    ScriptValue r = Call(name, std::move(args), self);
    // A result that is not a real becomes -12345, a number no test expects, so a text answer fails
    // the comparison instead of passing as -1, 0 or 1.
    const double d = KindOf(r) == KIND_REAL ? r.real : -12345.0;
    FreeValue(r);
    return d;
  }
  int knight = -1;
  CInstance *inst = nullptr;
};

TEST_F(SkeletonBuiltins, TheTwentyThreeNamesInOrderWithTheirCounts) {
  int first = -1;
  // Only the first name's index is free. The other 22 are checked against it, so a built-in
  // registered in the middle of the block fails here, while one added before the block does not.
  ASSERT_TRUE(FindFunctionIndex(kNames[0], &first));
  for (int i = 0; i < 23; ++i) {
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex(kNames[i], &index)) << kNames[i];
    EXPECT_EQ(index, first + i) << kNames[i];
    EXPECT_EQ(BuiltinArgCount(index), kCounts[i]) << kNames[i];
    EXPECT_FALSE(IsBuiltinPlaceholder(index)) << kNames[i];
  }
  // The shared table of the family agrees.
  size_t at = 0;
  // The bounds test stands first in the condition, so a missing name ends the scan at the table's
  // size without reading past it.
  while (at < std::size(qftest::families::kGraphic) &&
         std::strcmp(qftest::families::kGraphic[at].name, kNames[0]) != 0)
    ++at;
  // The loop below reads entries at to at + 22, so the last of them must exist. If the scan found
  // nothing, at equals the table's size and the test stops here.
  ASSERT_LT(at + 22, std::size(qftest::families::kGraphic));
  for (int i = 0; i < 23; ++i) {
    EXPECT_STREQ(qftest::families::kGraphic[at + i].name, kNames[i]);
    EXPECT_EQ(qftest::families::kGraphic[at + i].args, kCounts[i]);
  }
}

TEST_F(SkeletonBuiltins, WithoutASkeletonTheyAnswerMinusOneSilently) {
  const int bitmap = NewSprite({spritetest::kWhite}, 8, 8);
  // The instance shows an ordinary bitmap sprite, so it has no skeleton to hand on to. The
  // arguments below have the right count and types, which leaves the absent skeleton as the reason
  // for the answers.
  CInstance *plain = NewInstance(bitmap);
  struct Case {
    const char *name;
    std::vector<ScriptValue> args;
    double want;
  };
  std::vector<Case> cases;
  cases.push_back({"skeleton_animation_set", {Text("walk")}, -1});
  cases.push_back({"skeleton_animation_set_ext", {Text("walk"), MakeReal(1)}, -1});
  cases.push_back({"skeleton_animation_mix", {Text("walk"), Text("run"), MakeReal(1)}, -1});
  cases.push_back({"skeleton_animation_clear", {MakeReal(0)}, -1});
  // The duration is the exception in this table: without a skeleton it answers 0, not -1.
  cases.push_back({"skeleton_animation_get_duration", {Text("walk")}, 0});
  cases.push_back({"skeleton_skin_set", {Text("gold")}, -1});
  cases.push_back({"skeleton_attachment_set", {Text("body"), Text("body")}, -1});
  cases.push_back({"skeleton_collision_draw_set", {MakeReal(1)}, -1});
  // No map is created in this test, yet the map number 0 raises no error: with no skeleton the
  // call still answers -1 silently.
  cases.push_back({"skeleton_bone_data_get", {Text("torso"), MakeReal(0)}, -1});
  cases.push_back({"skeleton_bone_state_set", {Text("torso"), MakeReal(0)}, -1});
  // The cases are taken by non-const reference because their arguments are moved into the call, so
  // a case can be run only once.
  for (Case &c : cases) {
    EXPECT_EQ(CallOn(c.name, std::move(c.args), plain), c.want) << c.name;
    EXPECT_EQ(LastError(), "") << c.name;
  }
  // The getters answer with an empty text, not with -1. CallText would show a number as "<real
  // ...>", so these lines check the kind of the result as well as its content.
  EXPECT_EQ(CallText("skeleton_animation_get", {}, plain), "");
  EXPECT_EQ(CallText("skeleton_skin_get", {MakeReal(0), MakeReal(0)}, plain), "");
  EXPECT_EQ(CallText("skeleton_attachment_get", {Text("body"), MakeReal(0)}, plain), "");
  EXPECT_EQ(LastError(), "");
}

TEST_F(SkeletonBuiltins, ArgumentErrors) {
  struct Case {
    const char *name;
    std::vector<ScriptValue> args;
    const char *message;
  };
  std::vector<Case> cases;
  // Messages are compared whole, and a wrong type and a wrong count have different ones. A call
  // with no arguments at all reports the count.
  cases.push_back({"skeleton_animation_set", {MakeReal(3)}, "skeleton_animation_set: Illegal argument type"});
  cases.push_back({"skeleton_animation_set", {}, "skeleton_animation_set: Illegal argument count"});
  cases.push_back(
      {"skeleton_animation_set_ext", {Text("run"), Text("1")}, "skeleton_animation_set_ext: Illegal argument type"});
  cases.push_back(
      {"skeleton_animation_set_ext", {Text("run")}, "skeleton_animation_set_ext: Illegal argument count"});
  cases.push_back({"skeleton_animation_mix", {Text("a")}, "skeleton_animation_mix: Illegal argument count"});
  cases.push_back({"skeleton_skin_set", {MakeReal(1)}, "skeleton_skin_set: Illegal argument type"});
  cases.push_back({"skeleton_skin_set", {Text("a"), Text("b")}, "skeleton_skin_set: Illegal argument count"});
  cases.push_back(
      {"skeleton_attachment_set", {MakeReal(1), Text("b")}, "skeleton_attachment_set: Illegal argument type"});
  cases.push_back({"skeleton_attachment_set", {Text("b")}, "skeleton_attachment_set: Illegal argument count"});
  cases.push_back({"skeleton_attachment_create", {Text("b")}, "skeleton_attachment_create: Illegal argument count"});
  // The text "1" is not converted to a number: where a real is wanted it is refused as a wrong
  // type, here as in skeleton_animation_set_ext above.
  cases.push_back({"skeleton_collision_draw_set", {Text("1")}, "skeleton_collision_draw_set: Illegal argument type"});
  cases.push_back({"skeleton_collision_draw_set", {}, "skeleton_collision_draw_set: Illegal argument count"});
  cases.push_back({"skeleton_bone_data_get", {Text("b")}, "skeleton_bone_data_get: Illegal argument count"});
  cases.push_back({"skeleton_bone_data_set", {Text("b")}, "skeleton_bone_data_set: Illegal argument count"});
  // The name in the message is not always the name that was called. The two bone state calls
  // report under the bone data names, draw_skeleton_time reports as draw_skeleton, and
  // skeleton_slot_data as skeleton_slot_map. The comparison is exact, so changing one of these
  // texts breaks this test.
  cases.push_back({"skeleton_bone_state_get", {Text("b")}, "skeleton_bone_data_get: Illegal argument count"});
  cases.push_back({"skeleton_bone_state_set", {Text("b")}, "skeleton_bone_data_set: Illegal argument count"});
  cases.push_back({"draw_skeleton", {MakeReal(0)}, "draw_skeleton: Illegal argument count"});
  cases.push_back({"draw_skeleton_time", {MakeReal(0)}, "draw_skeleton: Illegal argument count"});
  cases.push_back({"draw_skeleton_collision", {MakeReal(0)}, "draw_skeleton_collision: Illegal argument count"});
  cases.push_back({"skeleton_animation_list", {MakeReal(0)}, "skeleton_animation_list: Illegal argument count"});
  cases.push_back({"skeleton_skin_list", {MakeReal(0)}, "skeleton_skin_list: Illegal argument count"});
  cases.push_back({"skeleton_slot_data", {MakeReal(0)}, "skeleton_slot_map: Illegal argument count"});
  for (Case &c : cases) {
    // The calls run on the knight's instance, so -1 cannot come from a missing skeleton. The error
    // text is read straight after its own call, before the next case can replace it.
    EXPECT_EQ(CallOn(c.name, std::move(c.args), inst), -1.0) << c.name;
    EXPECT_EQ(LastError(), c.message) << c.name;
  }
}

TEST_F(SkeletonBuiltins, AnimationsTracksAndMixes) {
  // Any value other than 0 would do; it makes the reset by the next call visible.
  inst->SetImageIndex(7);
  EXPECT_EQ(CallOn("skeleton_animation_set", {Text("run")}, inst), 1.0);
  EXPECT_EQ(inst->GetImageIndex(), 0.0f) << "image_index starts again";
  EXPECT_EQ(CallText("skeleton_animation_get", {}, inst), "run");
  // The track is given as 1.4 and read back as track 1, so a fractional track number ends up as
  // the whole number below it here.
  EXPECT_EQ(CallOn("skeleton_animation_set_ext", {Text("walk"), MakeReal(1.4)}, inst), 1.0);
  EXPECT_EQ(CallText("skeleton_animation_get_ext", {MakeReal(1)}, inst), "walk");
  // Track 5 was not set, and asking for it gives an empty text without an error, as the LastError
  // check at the end confirms.
  EXPECT_EQ(CallText("skeleton_animation_get_ext", {MakeReal(5)}, inst), "");
  // Clearing answers 0 where the setters answer 1, so the result of a clear cannot be used as a
  // success flag in the same way.
  EXPECT_EQ(CallOn("skeleton_animation_clear", {MakeReal(1)}, inst), 0.0);
  EXPECT_EQ(CallText("skeleton_animation_get_ext", {MakeReal(1)}, inst), "");
  EXPECT_DOUBLE_EQ(CallOn("skeleton_animation_get_duration", {Text("walk")}, inst), 1.5);
  EXPECT_EQ(CallOn("skeleton_animation_mix", {Text("run"), Text("walk"), MakeReal(0.5)}, inst), 1.0);
  CSkeletonInstance *s = inst->GetSkeletonInstance();
  // A mix has a direction. It was set from "run" to "walk" and has to be read in that order.
  EXPECT_FLOAT_EQ(s->stateData->GetMix(s->data->FindAnimation("run"), s->data->FindAnimation("walk")), 0.5f);
  EXPECT_EQ(LastError(), "");
}

TEST_F(SkeletonBuiltins, SkinsAndAttachments) {
  EXPECT_EQ(CallText("skeleton_skin_get", {MakeReal(0), MakeReal(0)}, inst), "default");
  EXPECT_EQ(CallOn("skeleton_skin_set", {Text("gold")}, inst), 1.0);
  EXPECT_EQ(CallText("skeleton_skin_get", {MakeReal(0), MakeReal(0)}, inst), "gold");
  // The gold skin is active here and the name is still "body": a skin changes what stands behind a
  // name, not the name itself.
  EXPECT_EQ(CallText("skeleton_attachment_get", {Text("body"), MakeReal(0)}, inst), "body");
  // A sprite index that names no sprite empties the slot.
  EXPECT_EQ(CallOn("skeleton_attachment_set", {Text("body"), MakeReal(-1)}, inst), 1.0);
  EXPECT_EQ(CallText("skeleton_attachment_get", {Text("body"), MakeReal(0)}, inst), "");
  EXPECT_EQ(CallOn("skeleton_attachment_set", {Text("body"), Text("body")}, inst), 1.0);
  EXPECT_EQ(CallText("skeleton_attachment_get", {Text("body"), MakeReal(0)}, inst), "body");
  // An attachment made from a sprite frame, then named by the sprite.
  const int patch = NewSprite({spritetest::kRed}, 4, 4);
  // The attachment is created under the sprite's own name because the later call passes only the
  // sprite index, and the slot must then report this name. The std::string keeps the characters
  // alive for the calls that use c_str().
  const std::string name = Sprite_GetName(patch);
  EXPECT_EQ(CallOn("skeleton_attachment_create",
                   {Text(name.c_str()), MakeReal(patch), MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(1),
                    MakeReal(1), MakeReal(0)},
                   inst),
            1.0);
  EXPECT_EQ(CallOn("skeleton_attachment_create",
                   {Text("x"), MakeReal(patch), MakeReal(-1), MakeReal(0), MakeReal(0), MakeReal(1), MakeReal(1),
                    MakeReal(0)},
                   inst),
            -1.0)
      << "a negative subimage makes nothing";
  EXPECT_EQ(CallOn("skeleton_attachment_set", {Text("empty"), MakeReal(patch)}, inst), 1.0);
  EXPECT_EQ(CallText("skeleton_attachment_get", {Text("empty"), MakeReal(0)}, inst), name);
  EXPECT_EQ(CallOn("skeleton_collision_draw_set", {MakeReal(1)}, inst), 1.0);
  // Reads the flag on the instance's own skeleton state, which shows that the built-in did more
  // than answer 1.
  EXPECT_TRUE(inst->GetSkeletonInstance()->drawCollision);
}

TEST_F(SkeletonBuiltins, BonesThroughMaps) {
  const int map = DS_MapCreate();
  // A successful call fills the caller's map and answers 1. Numbers are stored under text keys,
  // and the parent is stored as a bone name, not as an index.
  EXPECT_EQ(CallOn("skeleton_bone_data_get", {Text("torso"), MakeReal(map)}, inst), 1.0);
  CDS_Map *m = DS_GetMap(map);
  EXPECT_DOUBLE_EQ(NumberOrZero(*DS_MapFindTextKey(m, "y")), 10.0);
  EXPECT_DOUBLE_EQ(NumberOrZero(*DS_MapFindTextKey(m, "length")), 12.0);
  EXPECT_STREQ(DS_MapFindText(m, "parent"), "root");
  // A fresh map is used so that the "root" left as the torso's parent in the first map cannot be
  // mistaken for the result of this call.
  const int rootMap = DS_MapCreate();
  EXPECT_EQ(CallOn("skeleton_bone_data_get", {Text("root"), MakeReal(rootMap)}, inst), 1.0);
  EXPECT_STREQ(DS_MapFindText(DS_GetMap(rootMap), "parent"), "") << "the root has no parent";
  // An unknown bone, and on the next line a map number that was not handed out here, both answer
  // 0. That differs from the -1 given when the instance has no skeleton.
  EXPECT_EQ(CallOn("skeleton_bone_data_get", {Text("nobody"), MakeReal(map)}, inst), 0.0);
  EXPECT_EQ(CallOn("skeleton_bone_data_get", {Text("torso"), MakeReal(map + 50)}, inst), 0.0);
  // Set the torso's state (no timeline moves it), pose, read the world values back.
  const int in = DS_MapCreate();
  DS_MapAddStringReal(in, "x", 20);
  EXPECT_EQ(CallOn("skeleton_bone_state_set", {Text("torso"), MakeReal(in)}, inst), 1.0);
  // World values are worked out by posing, so this has to come between setting the state and
  // reading it. The skeleton is placed at (50, 40), but the bone's world values below are (20,
  // -10): they are relative to the skeleton's position. The torso's y of 10 reads as -10 because y
  // grows downward in world space.
  inst->GetSkeletonInstance()->Pose(0, 50, 40, 1, 1, 0, nullptr);
  const int out = DS_MapCreate();
  EXPECT_EQ(CallOn("skeleton_bone_state_get", {Text("torso"), MakeReal(out)}, inst), 1.0);
  CDS_Map *o = DS_GetMap(out);
  EXPECT_DOUBLE_EQ(NumberOrZero(*DS_MapFindTextKey(o, "x")), 20.0);
  EXPECT_DOUBLE_EQ(NumberOrZero(*DS_MapFindTextKey(o, "worldX")), 20.0);
  EXPECT_DOUBLE_EQ(NumberOrZero(*DS_MapFindTextKey(o, "worldY")), -10.0);
  EXPECT_STREQ(DS_MapFindText(o, "parent"), "root");
  // Setup values change the data; absent keys stay.
  const int setup = DS_MapCreate();
  DS_MapAddStringReal(setup, "length", 3);
  // This writes to the skeleton data that belongs to the sprite, not to the pose of one instance,
  // so other instances of the same sprite see the new length too. The map holds only "length", and
  // the arm's x of 10 must survive.
  EXPECT_EQ(CallOn("skeleton_bone_data_set", {Text("arm"), MakeReal(setup)}, inst), 1.0);
  EXPECT_FLOAT_EQ(inst->GetSkeletonInstance()->data->bones[2].length, 3.0f);
  EXPECT_FLOAT_EQ(inst->GetSkeletonInstance()->data->bones[2].x, 10.0f);
}

TEST_F(SkeletonBuiltins, ListingsCheckTheSpriteAndTheList) {
  const int list = DS_ListCreate();
  // These listings answer -1 even when they succeed, so success shows only in the list's size and
  // the empty error text. They append without clearing: 2 animations, then 2 skins make 4, then 5
  // slots make 9.
  EXPECT_EQ(CallOn("skeleton_animation_list", {MakeReal(knight), MakeReal(list)}, inst), -1.0);
  EXPECT_EQ(DS_ListTable.Get(list)->Size(), 2);
  EXPECT_EQ(CallOn("skeleton_skin_list", {MakeReal(knight), MakeReal(list)}, inst), -1.0);
  EXPECT_EQ(DS_ListTable.Get(list)->Size(), 4);
  EXPECT_EQ(CallOn("skeleton_slot_data", {MakeReal(knight), MakeReal(list)}, inst), -1.0);
  EXPECT_EQ(DS_ListTable.Get(list)->Size(), 9);
  EXPECT_EQ(LastError(), "");
  const int bitmap = NewSprite({spritetest::kWhite}, 8, 8);
  CallOn("skeleton_slot_data", {MakeReal(bitmap), MakeReal(list)}, inst);
  EXPECT_EQ(LastError(), "skeleton_slot_map: Sprite is not a Skeleton");
  CallOn("skeleton_animation_list", {MakeReal(bitmap), MakeReal(list)}, inst);
  EXPECT_EQ(LastError(), "skeleton_animation_list: Sprite is not a Skeleton");
  // Needed before ds_list_destroy can be called by its name below.
  InitDataStructureFunctions();
  const int gone = DS_ListCreate();
  ScriptValue r = Call("ds_list_destroy", {MakeReal(gone)});
  FreeValue(r);
  // Makes sure the list is really gone, so that the error below comes from a stale list index; the
  // sprite passed with it is a valid skeleton.
  ASSERT_EQ(DS_ListTable.Get(gone), nullptr);
  CallOn("skeleton_skin_list", {MakeReal(knight), MakeReal(gone)}, inst);
  EXPECT_EQ(LastError(), "Data structure with index does not exist.");
}

} // namespace
