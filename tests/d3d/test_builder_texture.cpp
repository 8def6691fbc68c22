// Texture values through the builders and the shapes in a started game: a
// page id and a live page entry texture what they draw; anything else (no
// texture, forged or stale values) draws untextured without a crash, except
// the 2-D builder's page numbers that name no page.
#include "d3d/d3d_fixture.h"

#include <algorithm>
#include <functional>

#include "Files/Sprite/Sprite_Main.h"

namespace {

using d3dtest::Call;
using d3dtest::CallReal;
using d3dtest::Message;
using d3dtest::Reals;
using d3dtest::Vertex2D;
using d3dtest::Vertex3D;
using d3dtest::WasFatal;

ScriptValue Copy(const ScriptValue &v) { return v; } // texture values hold no owned payload

class BuilderTextures : public d3dtest::D3DGameTest {
protected:
  // One consumer: draws with the texture value, reports nothing itself.
  struct Consumer {
    const char *name;
    std::function<void(const ScriptValue &)> draw;
    bool twoD;
  };
  static std::vector<Consumer> Consumers() {
    auto shape = [](const char *name, std::vector<double> before, std::vector<double> after) {
      return [name, before, after](const ScriptValue &t) {
        std::vector<ScriptValue> args;
        for (double d : before) args.push_back(MakeReal(d));
        args.push_back(Copy(t));
        for (double d : after) args.push_back(MakeReal(d));
        Call(name, args);
      };
    };
    return {
        {"draw_primitive_begin_texture",
         [](const ScriptValue &t) {
           Call("draw_primitive_begin_texture", {MakeReal(pr_trianglelist), Copy(t)});
           const bool fatal = WasFatal();
           CallReal("draw_vertex_texture", {0, 0, 0, 0});
           CallReal("draw_vertex_texture", {16, 0, 1, 0});
           CallReal("draw_vertex_texture", {16, 16, 1, 1});
           CallReal("draw_primitive_end", {});
           if (fatal) { // the vertex calls cleared the report's marks: keep it visible to the case
             ErrorOccurred = true;
             RoomChangeCode = ROOM_CHANGE_QUIT;
           }
         },
         true},
        {"d3d_primitive_begin_texture",
         [](const ScriptValue &t) {
           Call("d3d_primitive_begin_texture", {MakeReal(pr_trianglelist), Copy(t)});
           CallReal("d3d_vertex_texture", {0, 0, 0, 0, 0});
           CallReal("d3d_vertex_normal_texture", {16, 0, 0, 0, 0, 1, 1, 0});
           CallReal("d3d_vertex_texture_colour", {16, 16, 0, 1, 1, 0xFFFFFF, 1});
           CallReal("d3d_primitive_end", {});
         },
         false},
        {"d3d_draw_block", shape("d3d_draw_block", {0, 0, 0, 16, 16, 16}, {1, 1}), false},
        {"d3d_draw_cylinder", shape("d3d_draw_cylinder", {0, 0, 0, 16, 16, 16}, {1, 1, 1, 8}), false},
        {"d3d_draw_cone", shape("d3d_draw_cone", {0, 0, 0, 16, 16, 16}, {1, 1, 1, 8}), false},
        {"d3d_draw_ellipsoid", shape("d3d_draw_ellipsoid", {0, 0, 0, 16, 16, 16}, {1, 1, 8}), false},
        {"d3d_draw_wall", shape("d3d_draw_wall", {0, 0, 0, 16, 0, 16}, {1, 1}), false},
        {"d3d_draw_floor", shape("d3d_draw_floor", {0, 0, 0, 16, 16, 0}, {1, 1}), false},
    };
  }
};

TEST_F(BuilderTextures, EveryConsumerLooksTheValueUp) {
  StartGame();
  if (HasFatalFailure()) return;
  ScriptValue entry = EntryValue();
  ASSERT_EQ(KindOf(entry), KIND_PTR);
  TexturePageEntry *e = nullptr;
  const int page = Texture_LookupValue(static_cast<int64_t>(reinterpret_cast<uintptr_t>(entry.ptr)), &e);
  ASSERT_GE(page, 0);
  ASSERT_NE(e, nullptr);
  GLTexture *pageTexture = Texture_GetGLTexture(page);
  ASSERT_NE(pageTexture, nullptr);
  // A stale value: the texture of a sprite made at run time, after the sprite is gone.
  const int copy = Sprite_Duplicate(0);
  ASSERT_GE(copy, 0);
  ScriptValue stale = Call("sprite_get_texture", Reals({static_cast<double>(copy), 0}));
  ASSERT_EQ(KindOf(stale), KIND_PTR);
  ASSERT_TRUE(Sprite_Delete(copy));
  const int64_t staleValue = static_cast<int64_t>(reinterpret_cast<uintptr_t>(stale.ptr));
  ASSERT_EQ(Texture_LookupValue(staleValue, nullptr), -1);
  const bool staleIsPageNumber = staleValue >= 0 && staleValue <= 16384;

  enum Outcome { kPage, kEntry, kNone, kFatal2D };
  struct Case {
    const char *label;
    ScriptValue value;
    Outcome outcome;
  } cases[] = {
      {"-1", MakeReal(-1), kNone},
      {"page", MakeReal(page), kPage},
      {"entry", entry, kEntry},
      {"16385", MakeReal(16385), kNone},
      {"2^40", MakeReal(1099511627776.0), kNone},
      {"ptr 2^40", MakePtr(reinterpret_cast<void *>(uintptr_t{1} << 40)), kNone},
      {"-7", MakeReal(-7), kNone},
      {"entry + 1", MakePtr(static_cast<char *>(entry.ptr) + 1), kNone},
      {"freed sprite", stale, staleIsPageNumber ? kFatal2D : kNone},
  };
  Draw_SetColour(0xFFFFFF);
  for (const Consumer &consumer : Consumers()) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(consumer.name) + " with " + c.label);
      Record();
      consumer.draw(c.value);
      const bool fatal = c.outcome == kFatal2D && consumer.twoD;
      EXPECT_EQ(WasFatal(), fatal);
      EXPECT_EQ(Message(), fatal ? "Illegal texture supplied." : "");
      auto &batches = Batches();
      ASSERT_FALSE(batches.empty());
      const bool textured = c.outcome == kPage || c.outcome == kEntry;
      for (const auto &b : batches) EXPECT_EQ(b.texture, textured ? pageTexture : nullptr);
      // Uvs of 0 to 1 are mapped into the entry's region (the right half, the top half).
      const auto &b = batches[0];
      float uMin = 99, vMax = -99;
      for (int i = 0; i < b.count; ++i) {
        uMin = std::min(uMin, consumer.twoD ? Vertex2D(b, i).u : Vertex3D(b, i).u);
        vMax = std::max(vMax, consumer.twoD ? Vertex2D(b, i).v : Vertex3D(b, i).v);
      }
      EXPECT_FLOAT_EQ(uMin, c.outcome == kEntry ? 0.5f : 0.0f);
      EXPECT_FLOAT_EQ(vMax, c.outcome == kEntry ? 0.5f : 1.0f);
      StopRecording();
      d3dtest::ResetErrors();
    }
  }
}

TEST_F(BuilderTextures, TexturedPixelsReadBack) {
  StartGame();
  if (HasFatalFailure()) return;
  BeginFrame();
  if (HasFatalFailure()) return;
  ScriptValue entry = EntryValue();
  const int page = Texture_LookupValue(static_cast<int64_t>(reinterpret_cast<uintptr_t>(entry.ptr)), nullptr);
  ASSERT_GE(page, 0);
  Draw_SetColour(0xFFFFFF);
  // The entry (the green square) through the 3-D builder.
  Call("d3d_primitive_begin_texture", {MakeReal(pr_trianglefan), Copy(entry)});
  CallReal("d3d_vertex_texture", {0, 0, 0, 0, 0});
  CallReal("d3d_vertex_texture", {16, 0, 0, 1, 0});
  CallReal("d3d_vertex_texture", {16, 16, 0, 1, 1});
  CallReal("d3d_vertex_texture", {0, 16, 0, 0, 1});
  CallReal("d3d_primitive_end", {});
  // The whole page through the 2-D builder.
  Call("draw_primitive_begin_texture", {MakeReal(pr_trianglestrip), MakeReal(page)});
  CallReal("draw_vertex_texture", {20, 0, 0, 0});
  CallReal("draw_vertex_texture", {52, 0, 1, 0});
  CallReal("draw_vertex_texture", {20, 32, 0, 1});
  CallReal("draw_vertex_texture", {52, 32, 1, 1});
  CallReal("draw_primitive_end", {});
  // The entry on a floor of the shapes.
  Call("d3d_draw_floor", {MakeReal(0), MakeReal(20), MakeReal(0), MakeReal(16), MakeReal(36), MakeReal(0),
                          Copy(entry), MakeReal(1), MakeReal(1)});
  // A forged value draws in the draw colour.
  Draw_SetColour(0x00FFFF);
  Call("d3d_primitive_begin_texture", {MakeReal(pr_trianglefan), MakeReal(-7)});
  CallReal("d3d_vertex_texture", {54, 34, 0, 0, 0});
  CallReal("d3d_vertex_texture", {62, 34, 0, 1, 0});
  CallReal("d3d_vertex_texture", {62, 46, 0, 1, 1});
  CallReal("d3d_vertex_texture", {54, 46, 0, 0, 1});
  CallReal("d3d_primitive_end", {});
  EXPECT_PIXEL(Pixel(8, 8), 0, 255, 0);
  EXPECT_PIXEL(Pixel(4, 12), 0, 255, 0);
  EXPECT_PIXEL(Pixel(28, 8), 255, 0, 0);
  EXPECT_PIXEL(Pixel(44, 8), 0, 255, 0);
  EXPECT_PIXEL(Pixel(28, 24), 0, 0, 255);
  EXPECT_PIXEL(Pixel(44, 24), 255, 255, 255);
  EXPECT_PIXEL(Pixel(8, 28), 0, 255, 0);
  EXPECT_PIXEL(Pixel(58, 40), 255, 255, 0);
  EXPECT_PIXEL(Pixel(58, 20), 0, 0, 0);
}

} // namespace
