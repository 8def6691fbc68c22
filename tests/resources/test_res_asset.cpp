// Finding assets by name: asset_get_index searches every table and then the
// constants, asset_get_type tells the first table with the name (scripts
// before rooms, shaders never), and compiled code naming a font, a shader or
// a path reads its index.
#include "res_fixture.h"

#include "Files/Code/Code_Compiler.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Files/Path/Path_Main.h"

#include <gtest/gtest.h>

namespace {

using restest::Arg;
using restest::BuiltGame;

const char kVertex[] = "#version 120\n"
                       "attribute vec3 in_Position;\n"
                       "uniform mat4 qf_Matrices[5];\n"
                       "void main() { gl_Position = qf_Matrices[4] * vec4(in_Position, 1.0); }\n";
const char kFragment[] = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";

class AssetQueries : public BuiltGame {
protected:
  // obj_base 0; sprites spr_first 0 and twin 1; rooms rm_base 0, twin 1 and
  // scr_shared 2; script scr_shared; shader sh_only; font fnt_main; path
  // pth_main; background bg_main; timeline tl_main.
  void Build(qfarchive::Game &game) override {
    game.sprites = {PlainSprite("spr_first", 4, 4), PlainSprite("twin", 4, 4)};
    qfarchive::Room twin = game.rooms[0], shared = game.rooms[0];
    twin.name = "twin";
    shared.name = "scr_shared";
    game.rooms = {game.rooms[0], twin, shared};
    qfarchive::Script script;
    script.name = "scr_shared";
    script.codeIndex = -1; // a name without code is enough here
    game.scripts = {script};
    qfarchive::Shader shader;
    shader.name = "sh_only";
    shader.texts[2] = kVertex;
    shader.texts[3] = kFragment;
    shader.attributes = {"in_Position"};
    game.shaders = {shader};
    qfarchive::Font font;
    font.name = "fnt_main";
    font.faceName = "Sans";
    game.fonts = {font};
    qfarchive::Path path;
    path.name = "pth_main";
    path.points = {{0, 0, 100}, {10, 0, 100}};
    game.paths = {qfarchive::Path(), path};
    game.pathGaps = {true, false};
    qfarchive::Background bg;
    bg.name = "bg_main";
    game.backgrounds = {bg};
    qfarchive::Timeline tl;
    tl.name = "tl_main";
    game.timelines = {tl};
  }
};

TEST_F(AssetQueries, IndexAndTypeOfEveryKindOfName) {
  struct Case {
    const char *name;
    double index, type;
  };
  const Case cases[] = {
      {"obj_base", 0, 0},        {"spr_first", 0, 1}, {"twin", 1, 1}, // a sprite and a room: the sprite
      {"scr_shared", 0, 6},                                           // a script and a room: the script
      {"rm_base", 0, 3},         {"bg_main", 0, 4},   {"pth_main", 1, 5},
      {"fnt_main", 0, 7},        {"tl_main", 0, 8},   {"sh_only", 0, -1}, // a shader has an index, no kind
      {"no_such_asset", -1, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Real("asset_get_index", {c.name}), c.index) << c.name;
    EXPECT_EQ(Real("asset_get_type", {c.name}), c.type) << c.name;
  }
}

TEST_F(AssetQueries, ConstantsAreFoundByIndexOnly) {
  EXPECT_EQ(Real("asset_get_index", {"c_red"}), 255);
  EXPECT_EQ(Real("asset_get_type", {"c_red"}), -1);
  // A value that is not a string, and a call with more than the one name.
  EXPECT_EQ(Real("asset_get_index", {5}), -1);
  EXPECT_EQ(Real("asset_get_type", {5}), -1);
  EXPECT_EQ(Real("asset_get_index", {"obj_base", "obj_base"}), -1);
  EXPECT_EQ(Real("asset_get_type", {"obj_base", "obj_base"}), -1);
  EXPECT_EQ(Real("asset_get_index", {}), -1);
}

TEST_F(AssetQueries, TheConstantLookUpFindsFontsShadersAndPaths) {
  for (const auto &name_index : {std::pair<const char *, double>{"fnt_main", 0}, {"sh_only", 0}, {"pth_main", 1}}) {
    ScriptValue v = MakeReal(-7);
    ASSERT_TRUE(Code_Constant_Lookup(name_index.first, &v)) << name_index.first;
    EXPECT_EQ(v.real, name_index.second) << name_index.first;
    FreeValue(v);
  }
}

TEST_F(AssetQueries, CompiledCodeNamingAFontAShaderOrAPathReadsItsIndex) {
  for (const auto &name_index :
       {std::pair<const char *, double>{"fnt_main + 10", 10}, {"sh_only + 20", 20}, {"pth_main + 30", 31}}) {
    ScriptValue v = MakeReal(-7);
    ASSERT_TRUE(Code_EvaluateConstantExpression(name_index.first, &v)) << name_index.first;
    EXPECT_EQ(KindOf(v), static_cast<int>(KIND_REAL)) << name_index.first;
    EXPECT_EQ(v.real, name_index.second) << name_index.first;
    FreeValue(v);
  }
}

} // namespace
