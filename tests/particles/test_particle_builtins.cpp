// The particle family through the registry: its 61 names in their order,
// and the argument conversions of the wrappers.
#include <gtest/gtest.h>

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function.h"
#include "Files/Motion/Motion_Grid.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Particle/Particle_Draw.h"
#include "Files/Particle/Particle_Effect.h"
#include "Files/Particle/Particle_System.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Runner/Runner_Form.h"
#include "support/BuiltinCall.h"
#include "support/family_tables.h"

#include <cstring>

namespace {

// Calls the particle built-ins by their registered names, so that lookup, argument conversion and
// the effect on particle state are checked together. Registry and particle state are global, so
// both are emptied before and after each test of the fixture, and only the particle family is
// registered. Results come back as script values, from which Real takes the number. The last test
// stands apart from the fixture and checks which functions the installers put into the callback
// tables.
class ParticleFamily : public ::testing::Test {
protected:
  void SetUp() override {
    // The registry is emptied first so that the particle rows start at index 0. The comparison
    // from row 0 and the total of 61 both depend on it.
    FreeBuiltins();
    InitParticleFunctions();
    Particle_ClearAll();
  }
  void TearDown() override {
    Particle_ClearAll();
    FreeBuiltins();
  }
  static double Real(const char *name, std::vector<ScriptValue> args = {}) {
    ScriptValue r = qftest::CallBuiltin(name, std::move(args));
    // The number is read out before FreeValue releases the result.
    const double d = r.real;
    FreeValue(r);
    return d;
  }
  static BuiltinFunction FunctionOf(const char *name) { return qftest::FindBuiltin(name); }
};

TEST_F(ParticleFamily, SixtyOneNamesInOrderNoneOnThePlaceholder) {
  // Bound as a reference to keep the array type; with a pointer, the sizeof division below would
  // not give the number of rows.
  const auto &order = qftest::families::kParticle;
  const int count = static_cast<int>(sizeof order / sizeof order[0]);
  ASSERT_EQ(count, 61);
  ASSERT_EQ(g_BuiltinCount, count);
  qftest::ExpectFamilyRows(0, order);
  int color = -1, colour = -1;
  ASSERT_TRUE(FindFunctionIndex("part_type_color", &color));
  ASSERT_TRUE(FindFunctionIndex("part_type_colour_mix", &colour));
  EXPECT_LT(color, colour); // every color spelling first
  // These spellings are aliases: two names lead to one function, so they cannot drift apart.
  EXPECT_EQ(FunctionOf("part_type_colour"), FunctionOf("part_type_color3"));
  EXPECT_EQ(FunctionOf("part_type_alpha"), FunctionOf("part_type_alpha3"));
  EXPECT_EQ(FunctionOf("part_particles_create_color"), FunctionOf("part_particles_create_colour"));
}

TEST_F(ParticleFamily, ArgumentsAreRoundedAndFlagsHalfUp) {
  const int t = static_cast<int>(Real("part_type_create"));
  EXPECT_EQ(Real("part_type_exists", {MakeReal(t)}), 1.0);
  // Index arguments round halves to the even number: 2.5 becomes 2 and 3.5 becomes 4. Flags follow
  // another rule, where 0.49 is false and 0.5 is already true.
  Real("part_type_shape", {MakeReal(t), MakeReal(2.5)});
  EXPECT_EQ(ParticleType_Get(t)->shape, 2);
  Real("part_type_shape", {MakeReal(t), MakeReal(3.5)});
  EXPECT_EQ(ParticleType_Get(t)->shape, 4);
  Real("part_type_blend", {MakeReal(t), MakeReal(0.49)});
  EXPECT_FALSE(ParticleType_Get(t)->additive);
  Real("part_type_blend", {MakeReal(t), MakeReal(0.5)});
  EXPECT_TRUE(ParticleType_Get(t)->additive);
  // Three colours select mode 2, and the third lands at index 2.
  Real("part_type_colour", {MakeReal(t), MakeReal(1), MakeReal(2), MakeReal(3)});
  EXPECT_EQ(ParticleType_Get(t)->colourMode, 2);
  EXPECT_EQ(ParticleType_Get(t)->colours[2], 3);
  Real("part_type_size", {MakeReal(t), MakeReal(0.25), MakeReal(0.5), MakeReal(0.1), MakeReal(0)});
  EXPECT_EQ(ParticleType_Get(t)->sizeMax, 0.5f);
  // System 3 was never created. Making an emitter in it answers -1 and counting its particles
  // answers 0.
  EXPECT_EQ(Real("part_emitter_create", {MakeReal(3)}), -1.0);
  EXPECT_EQ(Real("part_particles_count", {MakeReal(3)}), 0.0);
  const int s = static_cast<int>(Real("part_system_create"));
  Real("part_particles_create", {MakeReal(s), MakeReal(1), MakeReal(2), MakeReal(t), MakeReal(4)});
  EXPECT_EQ(Real("part_particles_count", {MakeReal(s)}), 4.0);
  Real("part_system_update", {MakeReal(s)});
  EXPECT_EQ(ParticleSystem_Get(s)->particles[0]->age, 1);
  // Destroying a type also removes its particles from the systems: the four made above are gone at
  // once, without another update.
  Real("part_type_destroy", {MakeReal(t)});
  EXPECT_EQ(Real("part_type_exists", {MakeReal(t)}), 0.0);
  EXPECT_EQ(Real("part_particles_count", {MakeReal(s)}), 0.0);
}

// The subsystem's callback tables are filled by its installers, which the program's
// start-up calls: the step's update, the room start's effect clear, the
// room drawing's depth calls. The start-up and shutdown steps are called by
// the program's start-up itself.
TEST(ParticleCallbacks, InstallersFillEveryCallbackTable) {
  // The tables are shared by the whole program, so they are saved here and put back at the end for
  // the tests that follow.
  const FrameStageHooks savedFrame = g_FrameStageHooks;
  const GameStageHooks savedGame = g_GameStageHooks;
  const RoomDrawCalls savedDraw = g_RoomDrawCalls;
  const RunnerHooks savedRunner = g_RunnerHooks;
  // Emptied first, so a pointer found below can only have been set by the two install calls.
  g_FrameStageHooks = {};
  g_GameStageHooks = {};
  g_RoomDrawCalls = {};
  g_RunnerHooks = {};
  Particle_Install();
  Path_Install();
  EXPECT_EQ(g_FrameStageHooks.particleUpdateAll, &ParticleSystem_UpdateAll);
  EXPECT_EQ(g_GameStageHooks.effectClear, &Effect_Clear);
  EXPECT_EQ(g_RoomDrawCalls.particleMaxDepth, &ParticleSystem_MaxDepth);
  EXPECT_EQ(g_RoomDrawCalls.particleDrawAtDepth, &ParticleSystem_DrawAtDepth);
  EXPECT_EQ(g_RoomDrawCalls.particleNextDepthBelow, &ParticleSystem_NextDepthBelow);
  ASSERT_NE(Runner_FindChunkReader("PATH"), nullptr);
  const ChunkHandlers &paths = Runner_FindChunkReader("PATH")->handlers;
  EXPECT_EQ(paths.reader, &Path_Load);
  EXPECT_EQ(paths.clear, &Path_Clear);
  EXPECT_EQ(paths.release, &Path_FreeAll);
  g_FrameStageHooks = savedFrame;
  g_GameStageHooks = savedGame;
  g_RoomDrawCalls = savedDraw;
  g_RunnerHooks = savedRunner;
}

} // namespace
