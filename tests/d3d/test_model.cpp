// Legacy models: the table, commands, the model file both ways, and
// drawing through one recording per texture.
#include "d3d/d3d_fixture_vbuf.h"

#include <cmath>
#include <string>

#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics_API/GraphicsRecorder.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "foundation/save_area_fixture.h"

namespace vbuftest {
namespace {

class ModelTest : public qftest::SaveAreaTest, protected FamilyState {
protected:
  // The save area has to be ready before the shared state starts; TearDown undoes the two in
  // reverse.
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    Start();
  }
  void TearDown() override {
    Stop();
    qftest::SaveAreaTest::TearDown();
  }
  int NewModel() { return static_cast<int>(Call("d3d_model_create")); }
  // The loaded bytes belong to the caller and are freed after copying. The length comes from the
  // loader because file data need not end in a zero byte. A file that can't be loaded gives an
  // empty string.
  std::string SavedText(const char *name) {
    int length = 0;
    uint8_t *bytes = LoadSaveAreaFile(name, &length);
    std::string text = bytes != nullptr ? std::string(reinterpret_cast<char *>(bytes), static_cast<size_t>(length))
                                        : "";
    MemoryManager_Free(bytes);
    return text;
  }
  // A failed assertion here ends only this helper, not the calling test, which carries on with
  // whatever file is there.
  void WriteSaved(const char *name, const std::string &text) {
    ASSERT_TRUE(SaveFile(name, text.data(), static_cast<int>(text.size())));
  }
  // Neither the model nor the index is checked, so assert the count first. The reference must not
  // be kept across a clear or a load.
  static const Model3DCommand &Command(int model, int i) { return *Model3D_Get(model)->commands[i]; }
};

TEST_F(ModelTest, IndicesAreReusedAndInvalidOnesChangeNothing) {
  EXPECT_EQ(NewModel(), 0);
  EXPECT_EQ(NewModel(), 1);
  EXPECT_EQ(NewModel(), 2);
  EXPECT_EQ(Call("d3d_model_destroy", {R(0)}), 0);
  EXPECT_EQ(Model3D_Get(0), nullptr);
  // The freed index 0 is handed out again before the table grows to 3.
  EXPECT_EQ(NewModel(), 0);
  EXPECT_EQ(NewModel(), 3);
  for (int i = 4; i < 20; ++i) EXPECT_EQ(NewModel(), i); // past the first 16 slots
  // Neither 99 nor -1 names a model. Both calls answer 0, and the loop below checks that no
  // existing model received the vertex.
  EXPECT_EQ(Call("d3d_model_vertex", {R(99), R(1), R(2), R(3)}), 0);
  EXPECT_EQ(Call("d3d_model_vertex", {R(-1), R(1), R(2), R(3)}), 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Model3D_Get(i)->count, 0);
  // Indices round to the nearest integer, halves to even.
  Call("d3d_model_vertex", {R(0.5), R(1), R(2), R(3)});
  Call("d3d_model_vertex", {R(1.6), R(1), R(2), R(3)});
  // 0.5 went to model 0 and 1.6 to model 2. Rounding halves up would have sent the first to model
  // 1, and truncation would have sent the second there.
  EXPECT_EQ(Model3D_Get(0)->count, 1);
  EXPECT_EQ(Model3D_Get(2)->count, 1);
}

TEST_F(ModelTest, CommandsStoreTheirSlots) {
  const int m = NewModel();
  Call("d3d_model_primitive_begin", {R(m), R(4.6)});
  Call("d3d_model_vertex_colour", {R(m), R(1), R(2), R(3), R(255.4), R(0.5)});
  Call("d3d_model_vertex_normal_texture_color",
       {R(m), R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(9), R(0.25)});
  // The flag 0.5 becomes 1, so it is compared with a limit and not rounded to even, while the step
  // count 24.5 does round to even and becomes 24. The cone's 0.49 gives 0.
  Call("d3d_model_cylinder", {R(m), R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(0.5), R(24.5)});
  Call("d3d_model_cone", {R(m), R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(0.49), R(9)});
  Call("d3d_model_ellipsoid", {R(m), R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(33)});
  Call("d3d_model_primitive_end", {R(m)});
  ASSERT_EQ(Model3D_Get(m)->count, 7);
  EXPECT_EQ(Command(m, 0).kind, 0);
  // The primitive kind is rounded from 4.6 to 5 but kept as a float.
  EXPECT_EQ(Command(m, 0).s[0].f, 5.0f);
  EXPECT_EQ(Command(m, 1).kind, 3);
  // Slots are counted without the model argument, so x, y and z fill 0 to 2 and the colour is slot
  // 3, held as an integer. The alpha after it stays a float.
  EXPECT_EQ(Command(m, 1).s[3].i, 255);
  EXPECT_EQ(Command(m, 1).s[4].f, 0.5f);
  EXPECT_EQ(Command(m, 2).kind, 9);
  EXPECT_EQ(Command(m, 2).s[8].i, 9);
  EXPECT_EQ(Command(m, 2).s[9].f, 0.25f);
  EXPECT_EQ(Command(m, 3).s[8].i, 1);
  EXPECT_EQ(Command(m, 3).s[9].i, 24);
  EXPECT_EQ(Command(m, 4).s[8].i, 0);
  EXPECT_EQ(Command(m, 5).kind, 13);
  EXPECT_EQ(Command(m, 5).s[8].i, 33);
  EXPECT_EQ(Command(m, 6).kind, 1);
  // A command without arguments must have every slot at 0, since all slots are written to the
  // file.
  for (int s = 0; s < MODEL3D_SLOTS; ++s) EXPECT_EQ(Command(m, 6).s[s].i, 0);
  // The colour and colour twins append the same command.
  Call("d3d_model_vertex_color", {R(m), R(1), R(2), R(3), R(7), R(1)});
  EXPECT_EQ(Command(m, 7).kind, 3);
  Call("d3d_model_clear", {R(m)});
  EXPECT_EQ(Model3D_Get(m)->count, 0);
  // Clearing removes the commands, but the model and its index stay valid.
  EXPECT_NE(Model3D_Get(m), nullptr);
}

TEST_F(ModelTest, TheFileHoldsOneLinePerCommand) {
  const int m = NewModel();
  Call("d3d_model_vertex", {R(m), R(10), R(20), R(30)});
  EXPECT_EQ(Call("d3d_model_save", {R(m), S("one.d3d")}), 1);
  // Each slot: a blank, then the number right-aligned in ten characters.
  std::string want = "100\n1\n2    10.0000    20.0000    30.0000";
  // A line has ten slots whatever the command uses: three coordinates and these seven zeros. The
  // "100" is the format line, the "1" the number of commands and the "2" the kind.
  for (int i = 0; i < 7; ++i) want += "     0.0000";
  EXPECT_EQ(SavedText("one.d3d"), want + "\n");
}

TEST_F(ModelTest, SaveAndLoadReproduceEveryCommand) {
  const int m = NewModel();
  Call("d3d_model_primitive_begin", {R(m), R(5)});
  Call("d3d_model_vertex_colour", {R(m), R(1.5), R(-2.25), R(3), R(0xFFEEDD), R(0.5)});
  Call("d3d_model_vertex_texture_colour", {R(m), R(1), R(2), R(3), R(0.125), R(0.5), R(0x123456), R(1)});
  Call("d3d_model_vertex_normal_colour", {R(m), R(1), R(2), R(3), R(0), R(0), R(-1), R(0x00FF00), R(0.75)});
  Call("d3d_model_vertex_normal_texture_colour",
       {R(m), R(1), R(2), R(3), R(0), R(1), R(0), R(0.5), R(0.5), R(0xABCDEF), R(0.2)});
  Call("d3d_model_primitive_end", {R(m)});
  Call("d3d_model_block", {R(m), R(0), R(0), R(0), R(10), R(10), R(10), R(1), R(2)});
  Call("d3d_model_cylinder", {R(m), R(0), R(0), R(0), R(10), R(10), R(10), R(1), R(1), R(1), R(17)});
  Call("d3d_model_cone", {R(m), R(0), R(0), R(0), R(10), R(10), R(10), R(1), R(1), R(0), R(5)});
  Call("d3d_model_ellipsoid", {R(m), R(0), R(0), R(0), R(10), R(10), R(10), R(1), R(1), R(48)});
  Call("d3d_model_wall", {R(m), R(0), R(0), R(0), R(10), R(10), R(10), R(3), R(4)});
  Call("d3d_model_floor", {R(m), R(0), R(0), R(0), R(10), R(10), R(10), R(5), R(6)});
  // The commands cover integer and float slots, so a slot written or read in the wrong form shows
  // up in the comparison.
  ASSERT_EQ(Call("d3d_model_save", {R(m), S("sub/model.txt")}), 1);
  const int n = NewModel();
  ASSERT_EQ(Call("d3d_model_load", {R(n), S("sub/model.txt")}), 1);
  const Model3D *a = Model3D_Get(m), *b = Model3D_Get(n);
  // The loop indexes both command lists with the same counter, so the counts must agree before it
  // starts.
  ASSERT_EQ(b->count, a->count);
  for (int i = 0; i < a->count; ++i) {
    EXPECT_EQ(b->commands[i]->kind, a->commands[i]->kind) << i;
    for (int s = 0; s < MODEL3D_SLOTS; ++s) {
      // A slot's kind and position decide which form it holds. Integers such as colours must match
      // exactly; floats are saved with four decimals, so they may differ by up to half of the last
      // place.
      if (Model3D_IsIntSlot(a->commands[i]->kind, s))
        EXPECT_EQ(b->commands[i]->s[s].i, a->commands[i]->s[s].i) << i << "/" << s;
      else
        EXPECT_NEAR(b->commands[i]->s[s].f, a->commands[i]->s[s].f, 1e-4) << i << "/" << s;
    }
  }
  // Fixed values are checked too, because two models that were wrong in the same way would still
  // equal each other.
  EXPECT_EQ(b->commands[1]->s[3].i, 0xFFEEDD);
  EXPECT_EQ(b->commands[7]->s[8].i, 1);
  EXPECT_EQ(b->commands[7]->s[9].i, 17);
  EXPECT_EQ(b->commands[9]->s[8].i, 48);
}

TEST_F(ModelTest, LineEndsAndEmptyLinesDoNotMatter) {
  // The second line mixes forms: 255 has to be read as an integer colour and 0.5 as a float alpha.
  const std::string body[2] = {"2 1.0 2.0 3.0 0 0 0 0 0 0 0", "3 4.0 5.0 6.0 255 0.5 0 0 0 0 0"};
  const std::string forms[] = {
      "100\n2\n" + body[0] + "\n" + body[1] + "\n",
      "100\r\n2\r\n" + body[0] + "\r\n" + body[1] + "\r\n",
      "100\n\n\n2\n\n" + body[0] + "\r\n\r\n\n" + body[1],
  };
  // The forms are plain line feeds, carriage return pairs, and a mix with empty lines and no line
  // end after the last command.
  for (const std::string &text : forms) {
    WriteSaved("m.txt", text);
    const int m = NewModel();
    ASSERT_EQ(Call("d3d_model_load", {R(m), S("m.txt")}), 1);
    ASSERT_EQ(Model3D_Get(m)->count, 2);
    EXPECT_EQ(Command(m, 0).s[2].f, 3.0f);
    EXPECT_EQ(Command(m, 1).kind, 3);
    EXPECT_EQ(Command(m, 1).s[3].i, 255);
    EXPECT_EQ(Command(m, 1).s[4].f, 0.5f);
  }
}

TEST_F(ModelTest, FilesThatCannotBeReadLeaveTheModelEmpty) {
  const int m = NewModel();
  Call("d3d_model_vertex", {R(m), R(1), R(2), R(3)});
  // The first line must be exactly 100, without a leading blank, or the load answers 0. After that
  // the load answers 1 even if the command count is negative, absent or unreadable, which reads no
  // commands. A count that is too large, such as 2000000000, stops at the end of the text, giving
  // 2.
  const struct {
    const char *text;
    double result;
    int count;
  } cases[] = {
      {"101\n1\n2 1 2 3 0 0 0 0 0 0 0\n", 0, 0},
      {"", 0, 0},
      {" 100\n0\n", 0, 0},
      {"100\n-4\n2 1 2 3 0 0 0 0 0 0 0\n", 1, 0},
      {"100\n", 1, 0},
      {"100\nxyz\n2 1 2 3\n", 1, 0},
      {"100\n2000000000\n2 1 2 3 0 0 0 0 0 0 0\n2 4 5 6 0 0 0 0 0 0 0\n", 1, 2},
      {"100\n5\n2 1 2 3 0 0 0 0 0 0 0\n", 1, 1},
  };
  for (const auto &c : cases) {
    WriteSaved("bad.txt", c.text);
    // Each case starts with at least one command in the model, so a count of 0 proves that even a
    // refused file empties it.
    Call("d3d_model_vertex", {R(m), R(1), R(2), R(3)});
    EXPECT_EQ(Call("d3d_model_load", {R(m), S("bad.txt")}), c.result) << c.text;
    EXPECT_EQ(Model3D_Get(m)->count, c.count) << c.text;
  }
  EXPECT_EQ(Command(m, 0).s[0].f, 1.0f);
  // A missing file is reported on the console and answers 0.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Call("d3d_model_load", {R(m), S("nowhere.txt")}), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("d3d_model_load - unable to find file nowhere.txt\n"),
            std::string::npos);
  // Wrong kinds: -1 and nothing else.
  EXPECT_EQ(Call("d3d_model_load", {S("0"), S("bad.txt")}), -1);
  EXPECT_EQ(Call("d3d_model_load", {R(m), R(3)}), -1);
  EXPECT_EQ(Call("d3d_model_save", {R(m), R(3)}), -1);
}

TEST_F(ModelTest, MissingNumbersTakeThoseOfTheLineBefore) {
  // The line "2 7" gives only slot 0, so slot 1 keeps the 2 from the line above.
  WriteSaved("short.txt", "100\n3\n3 1 2 3 4 0.5\n2 7\nnonsense\n");
  const int m = NewModel();
  ASSERT_EQ(Call("d3d_model_load", {R(m), S("short.txt")}), 1);
  ASSERT_EQ(Model3D_Get(m)->count, 3);
  EXPECT_EQ(Command(m, 0).s[3].i, 4);
  EXPECT_EQ(Command(m, 0).s[5].f, 0.0f); // the first line's missing slots are 0
  EXPECT_EQ(Command(m, 1).kind, 2);
  EXPECT_EQ(Command(m, 1).s[0].f, 7.0f);
  EXPECT_EQ(Command(m, 1).s[1].f, 2.0f);
  // The unreadable line still counts as a command, with kind 0, so the model has three.
  EXPECT_EQ(Command(m, 2).kind, 0); // no readable kind
}

TEST_F(ModelTest, ASaveThatCannotBeWrittenAnswersZero) {
  const int m = NewModel();
  Call("d3d_model_vertex", {R(m), R(1), R(2), R(3)});
  // This save has to succeed because it creates the folder whose name the next call tries to use
  // as a file.
  ASSERT_EQ(Call("d3d_model_save", {R(m), S("folder/inner.txt")}), 1);
  EXPECT_EQ(Call("d3d_model_save", {R(m), S("folder")}), 0); // a folder is there
  // The path climbs out of the save area and is refused. The last call fails for another reason:
  // there is no model 55.
  EXPECT_EQ(Call("d3d_model_save", {R(m), S("../../../outside.txt")}), 0);
  EXPECT_EQ(Call("d3d_model_save", {R(55), S("x.txt")}), 0);
}

class ModelDrawTest : public VbufGLTest {
protected:
  int NewModel() { return static_cast<int>(Call("d3d_model_create")); }
  // A triangle over the whole window of draw-colour vertices.
  int DrawColourTriangle() {
    // The vertices have no colour of their own, so they take the draw colour in force when the
    // model is drawn. The corners (0, 0), (200, 0) and (0, 200) cover pixel (10, 10), which the
    // tests sample.
    const int m = NewModel();
    Call("d3d_model_primitive_begin", {R(m), R(pr_trianglelist)});
    Call("d3d_model_vertex", {R(m), R(0), R(0), R(0)});
    Call("d3d_model_vertex", {R(m), R(200), R(0), R(0)});
    Call("d3d_model_vertex", {R(m), R(0), R(200), R(0)});
    Call("d3d_model_primitive_end", {R(m)});
    return m;
  }
};

TEST_F(ModelDrawTest, ASecondColourRecoloursTheRecordingWithoutReplaying) {
  const int m = DrawColourTriangle();
  // Red sits in the low byte here, so the first draw is red and the later 0xFF0000 is blue.
  Draw_SetColour(0x0000FF);
  Call("d3d_model_draw", {R(m), R(0), R(0), R(0), R(-1)});
  std::vector<uint8_t> f = Grab();
  EXPECT_GT(At(f, 10, 10).r, 200);
  EXPECT_LT(At(f, 10, 10).b, 50);
  ASSERT_EQ(Model3D_Get(m)->recordingCount, 1);
  // The pointer and the vertex count are kept so the second draw can be shown to use the same
  // recording with nothing appended.
  GraphicsRecorder *first = Model3D_Get(m)->first;
  const int vertices = first->triangles.count;
  Draw_SetColour(0xFF0000);
  Graphics::ClearAll(0xFF000000u);
  Call("d3d_model_draw", {R(m), R(0), R(0), R(0), R(-1)});
  f = Grab();
  EXPECT_GT(At(f, 10, 10).b, 200);
  EXPECT_LT(At(f, 10, 10).r, 50);
  EXPECT_EQ(Model3D_Get(m)->recordingCount, 1);
  EXPECT_EQ(Model3D_Get(m)->first, first);
  EXPECT_EQ(first->triangles.count, vertices); // not replayed
  // The recording now remembers the second draw colour, with the alpha filled in as 0xFF.
  EXPECT_EQ(first->GetColour(), 0xFFFF0000u);
}

TEST_F(ModelDrawTest, OwnColoursAreKeptWhateverTheDrawColour) {
  const int m = NewModel();
  Call("d3d_model_primitive_begin", {R(m), R(pr_trianglestrip)});
  Call("d3d_model_vertex_colour", {R(m), R(0), R(0), R(0), R(0x00FF00), R(1)});
  Call("d3d_model_vertex_colour", {R(m), R(200), R(0), R(0), R(0x00FF00), R(1)});
  Call("d3d_model_vertex_colour", {R(m), R(0), R(200), R(0), R(0x00FF00), R(1)});
  Call("d3d_model_primitive_end", {R(m)});
  // Neither red nor blue may tint the green vertices, so both draws must look the same.
  for (uint32_t colour : {0x0000FFu, 0xFF0000u}) {
    Draw_SetColour(colour);
    Graphics::ClearAll(0xFF000000u);
    Call("d3d_model_draw", {R(m), R(0), R(0), R(0), R(-1)});
    std::vector<uint8_t> f = Grab();
    EXPECT_GT(At(f, 10, 10).g, 200);
    EXPECT_LT(At(f, 10, 10).r, 50);
    EXPECT_LT(At(f, 10, 10).b, 50);
  }
  // The recording is marked as mixed although its three vertices share one green: colours set per
  // vertex are not replaced by the draw colour.
  EXPECT_EQ(Model3D_Get(m)->first->GetColour(), RECORDER_MIXED_COLOURS);
}

TEST_F(ModelDrawTest, OneRecordingPerTextureValue) {
  const int m = DrawColourTriangle();
  const int green = SolidTexture(0xFF00FF00u);
  // White leaves the texture's own green unchanged when the textured draw is sampled.
  Draw_SetColour(0xFFFFFF);
  Call("d3d_model_draw", {R(m), R(0), R(0), R(0), R(-1)});
  // Commands appended after a draw do not show in draws with that texture...
  Call("d3d_model_primitive_begin", {R(m), R(pr_trianglelist)});
  Call("d3d_model_vertex", {R(m), R(0), R(0), R(0)});
  Call("d3d_model_vertex", {R(m), R(1), R(0), R(0)});
  Call("d3d_model_vertex", {R(m), R(0), R(1), R(0)});
  Call("d3d_model_primitive_end", {R(m)});
  Call("d3d_model_draw", {R(m), R(0), R(0), R(0), R(-1)});
  // The model now holds six vertices' worth of commands, but the recording for -1 was made when
  // there were three and is reused as it is.
  EXPECT_EQ(Model3D_Get(m)->first->triangles.count, 3);
  // ...but do in the first draw with another one.
  Graphics::ClearAll(0xFF000000u);
  Call("d3d_model_draw", {R(m), R(0), R(0), R(0), R(green)});
  ASSERT_EQ(Model3D_Get(m)->recordingCount, 2);
  // A new texture value makes a new recording from all the commands present at that moment, hence
  // 3 + 3 = 6 vertices.
  EXPECT_EQ(Model3D_Get(m)->last->triangles.count, 6);
  std::vector<uint8_t> f = Grab();
  EXPECT_GT(At(f, 10, 10).g, 200);
  EXPECT_LT(At(f, 10, 10).r, 50);
  // Clearing drops the recordings along with the commands, so the next draw of any texture has to
  // record afresh.
  Call("d3d_model_clear", {R(m)});
  EXPECT_EQ(Model3D_Get(m)->recordingCount, 0);
  EXPECT_EQ(Model3D_Get(m)->first, nullptr);
}

TEST_F(ModelDrawTest, TextureValuesAreLookedUpAtEveryDraw) {
  const int m = DrawColourTriangle();
  Draw_SetColour(0xFFFFFF);
  // One model is drawn with every value in turn, so a texture result held over from an earlier
  // draw would show as a wrong pixel in a later case.
  for (TextureCase &c : TextureCases()) {
    Graphics::ClearAll(0xFF000000u);
    Call("d3d_model_draw", {R(m), R(0), R(0), R(0), c.value});
    EXPECT_EQ(error, "");
    ExpectTextured(Grab(), c.textured);
  }
}

} // namespace
} // namespace vbuftest
