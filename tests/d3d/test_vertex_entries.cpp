// Texture values of a started game's archive (the page entries sprite_get_texture
// hands out) through vertex_submit and d3d_model_draw: a live entry draws its
// page, anything that is not one draws untextured. The families are the ones
// the program's own start-up registered.
#include <gtest/gtest.h>

#include <cstdint>

#include "Files/Graphics/Graphics_VertexBuffer.h"
#include "Files/Code/Code_Function.h"
#include "Files/Graphics/Graphics_3D_Model.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/GraphicsRecorder.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"
#include "support/BuiltinCall.h"
#include "support/StartedGame.h"

namespace {

// Starts a tiny game built in memory, takes a texture value from its sprite and passes that value
// and several altered ones to both ways of drawing. A vertex buffer shows the texture chosen for
// it in the pending batch, a model in its last recorder, so the outcome is read from there and no
// pixels are needed. The game has to be running first, since the page entry and the texture behind
// it exist only once the archive is loaded.
class VertexEntries : public qftest::StartedGameTest {
protected:
  // One 8 by 8 page of a single colour, one entry covering it, one sprite using that entry, and
  // one room for the game to start in. The pixel list must have 8 * 8 = 64 items.
  static qfarchive::Game Game() {
    qfarchive::Game game;
    game.header.projectName = "G";
    game.header.windowWidth = 32;
    game.header.windowHeight = 32;
    game.header.infoFlags = 0;
    game.header.lastInstanceId = 100000;
    game.header.lastTileId = 10000000;
    qfarchive::Texture page;
    page.data = qfarchive::MakeRawImage(8, 8, std::vector<uint32_t>(64, 0xFF00FF00u));
    game.textures = {page};
    game.pageEntries = {qftest::PageEntry(0, 0, 8, 8)};
    game.sprites = {qftest::FrameSprite("spr_green", 8, 8)};
    qfarchive::Room room;
    room.name = "rm_first";
    room.width = room.height = 32;
    room.speed = 60;
    game.rooms = {room};
    game.header.roomOrder = {0};
    return game;
  }
  static double Real(const char *name, std::vector<ScriptValue> args) {
    ScriptValue r = qftest::CallBuiltin(name, std::move(args));
    // The number is taken out before the value is freed, because the result must not be read
    // afterwards.
    const double v = r.real;
    FreeValue(r);
    return v;
  }
};

TEST_F(VertexEntries, ALiveEntryDrawsItsPageAndForgedValuesDrawUntextured) {
  Start(Game());
  // A fatal failure inside Start only leaves Start, so it has to be checked again here before the
  // game is used.
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(Room_Current(), nullptr) << m_log;
  g_HeadlessRun = true; // a report must never wait on a dialog here
  g_IsLaunchedGame = true;
  ScriptValue entry = qftest::CallBuiltin("sprite_get_texture", {MakeReal(0), MakeReal(0)});
  // The value is a pointer to the entry, not a number; the lookup below turns its address into a
  // page id.
  ASSERT_EQ(KindOf(entry), static_cast<int>(KIND_PTR));
  const int page = Texture_LookupValue(reinterpret_cast<intptr_t>(entry.ptr), nullptr);
  ASSERT_GE(page, 0);
  GLTexture *expected = Texture_GetGLTexture(page);
  ASSERT_NE(expected, nullptr);

  // A buffer of one triangle, submitted through the batch.
  Real("vertex_format_begin", {});
  Real("vertex_format_add_position", {});
  const double format = Real("vertex_format_end", {});
  const double b = Real("vertex_create_buffer", {});
  // The format and the buffer are checked along the way, because a failure here would otherwise
  // look like a wrong texture further down.
  ASSERT_EQ(Real("vertex_begin", {MakeReal(b), MakeReal(format)}), 0) << qftest::LastErrorMessage();
  for (int i = 0; i < 3; ++i) Real("vertex_position", {MakeReal(b), MakeReal(i), MakeReal(i)});
  Real("vertex_end", {MakeReal(b)});
  ASSERT_EQ(Real("vertex_get_number", {MakeReal(b)}), 3) << qftest::LastErrorMessage() << " format " << format;

  const double model = Real("d3d_model_create", {});
  Real("d3d_model_primitive_begin", {MakeReal(model), MakeReal(pr_trianglelist)});
  for (int i = 0; i < 3; ++i) Real("d3d_model_vertex", {MakeReal(model), MakeReal(i), MakeReal(0), MakeReal(0)});
  Real("d3d_model_primitive_end", {MakeReal(model)});

  // The entry's exact address and the plain page id must both lead to the same texture. An address
  // one byte off must not be taken for an entry, and the numbers that name no page give null.
  struct Case {
    ScriptValue value;
    GLTexture *texture;
  } cases[] = {
      {MakePtr(entry.ptr), expected},
      {MakePtr(static_cast<char *>(entry.ptr) + 1), nullptr}, // one byte into an entry
      {MakeReal(page), expected},
      {MakeReal(-1), nullptr},
      {MakeReal(16385), nullptr},
      {MakeReal(-7), nullptr},
  };
  for (Case &c : cases) {
    // Emptied before each submit, so the texture read below comes from this call and not from the
    // case before.
    Graphics::DiscardBatch();
    Real("vertex_submit", {MakeReal(b), MakeReal(pr_trianglelist), c.value});
    EXPECT_EQ(g_VertexBatch.texture, c.texture);
    // Shows that something really entered the batch; without it, a submit that did nothing would
    // pass for an untextured one.
    EXPECT_GE(g_VertexBatch.kind, 0);
    Graphics::DiscardBatch();
    Real("d3d_model_draw", {MakeReal(model), MakeReal(0), MakeReal(0), MakeReal(0), c.value});
    // The draw leaves the texture it resolved in the model's last recorder, where it can be read
    // back.
    Model3D *m = Model3D_Get(static_cast<int32_t>(model));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->last->texture, c.texture);
  }
  // Freed only after the loop, since the cases hold the entry's address.
  FreeValue(entry);
  // Both flags are global and would otherwise stay set for whatever runs next.
  g_HeadlessRun = false;
  g_IsLaunchedGame = false;
}

} // namespace
