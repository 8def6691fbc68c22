// The vertex-format and vertex-buffer families register every name at its
// place with its argument count, each with a working function; the model
// rows of the d3d family are built, the colour twins sharing one function.
#include "d3d/d3d_fixture_vbuf.h"

#include "Files/Run/Run_Hooks.h"
#include "support/BuiltinCall.h"
#include "support/family_tables.h"

namespace vbuftest {
namespace {

using qftest::families::FamilyEntry;

// The built-in table is global, so it is emptied before and after each test. Without that, names
// left by another test would shift the indices that the row checks count from 0.
class VertexRegistration : public ::testing::Test {
protected:
  void SetUp() override { FreeBuiltins(); }
  void TearDown() override { FreeBuiltins(); }
  // N is deduced from the row array, so the expected count follows the table and no test repeats
  // it. The count is asserted first because rows compared against a table of another length would
  // only report follow-on mismatches.
  template <int N> void ExpectFamily(void (*registerFamily)(), const FamilyEntry (&rows)[N]) {
    FreeBuiltins();
    registerFamily();
    ASSERT_EQ(g_BuiltinCount, N);
    qftest::ExpectFamilyRows(0, rows);
  }
  // A name that is not found and a name that holds only a placeholder both give null. One
  // comparison with nullptr therefore tells whether a name has a real function behind it.
  static BuiltinFunction FunctionOf(const char *name) {
    int index = -1;
    if (!FindFunctionIndex(name, &index)) return nullptr;
    return IsBuiltinPlaceholder(index) ? nullptr : qftest::FindBuiltin(name);
  }
};

TEST_F(VertexRegistration, NineFormatNamesInOrder) {
  ExpectFamily(Function_VertexFormat_Init, qftest::families::kVertexFormat);
}

TEST_F(VertexRegistration, TwentyTwoBufferNamesInOrder) {
  ExpectFamily(Function_VertexBuffer_Init, qftest::families::kVertexBuffer);
}

TEST_F(VertexRegistration, TheModelRowsOfTheD3DFamilyAreBuilt) {
  // This registers the whole d3d family, and the rows below are then looked up by name, so their
  // places in the table play no part in this test.
  Function_D3D_Init();
  const char *const models[] = {"d3d_model_create",
                                "d3d_model_destroy",
                                "d3d_model_clear",
                                "d3d_model_load",
                                "d3d_model_save",
                                "d3d_model_draw",
                                "d3d_model_primitive_begin",
                                "d3d_model_primitive_end",
                                "d3d_model_vertex",
                                "d3d_model_vertex_texture",
                                "d3d_model_vertex_normal",
                                "d3d_model_vertex_normal_texture",
                                "d3d_model_block",
                                "d3d_model_cylinder",
                                "d3d_model_cone",
                                "d3d_model_ellipsoid",
                                "d3d_model_wall",
                                "d3d_model_floor"};
  for (const char *name : models) EXPECT_NE(FunctionOf(name), nullptr) << name;
  const char *const twins[][2] = {
      {"d3d_model_vertex_color", "d3d_model_vertex_colour"},
      {"d3d_model_vertex_texture_color", "d3d_model_vertex_texture_colour"},
      {"d3d_model_vertex_normal_color", "d3d_model_vertex_normal_colour"},
      {"d3d_model_vertex_normal_texture_color", "d3d_model_vertex_normal_texture_colour"},
  };
  for (const auto &t : twins) {
    EXPECT_NE(FunctionOf(t[0]), nullptr) << t[0];
    // Two missing names would compare equal as null, so the check above on the first spelling is
    // what gives this comparison its meaning.
    EXPECT_EQ(FunctionOf(t[0]), FunctionOf(t[1])) << t[0];
  }
}

TEST_F(VertexRegistration, TheJoinFillsEveryHook) {
  const GameStageHooks saved = g_GameStageHooks;
  // Both hook places are emptied first, so a pointer found after the two installs can only have
  // come from them. The stage hooks are put back at the end for the tests that follow.
  g_GameStageHooks = GameStageHooks{};
  g_BufferRendererHooks.vertexSource = nullptr;
  D3D_Install();
  D3DFunctions_Install();
  EXPECT_NE(g_GameStageHooks.vertexFormatShutdown, nullptr);
  EXPECT_NE(g_BufferRendererHooks.vertexSource, nullptr);
  g_GameStageHooks = saved;
}

} // namespace
} // namespace vbuftest
