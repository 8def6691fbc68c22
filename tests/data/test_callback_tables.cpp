// What the loaded tables and options hand to the layers that consult them:
// constants naming assets, the error and variable options, the game
// constants and the save folder's name.
#include "ArchiveFixture.h"

#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Misc.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Object/Object_Event.h"
#include "Files/Variable/Variable_Main.h"

#include <string>

namespace {

using qftest::ArchiveTest;

// Checks that a loaded game reaches other layers through global function hooks. SetUp saves the
// hooks and TearDown puts them back, since they would otherwise stay changed for later tests. In
// between, the test loads a game, calls Runner_Install, and then asks the hooks and the constant
// lookup for what the game defined. Constants have to be prepared before they can be looked up by
// name.
class CallbackTableTest : public ArchiveTest {
protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    m_name = g_GameProjectNameHook;
    m_fatal = g_ErrorReportHooks.everyErrorFatal;
    m_uninit = g_VariableStoreHooks.uninitialisedReadsFail;
    m_constants = g_ConstantSourceHooks.gameConstants;
    for (int i = 0; i < CONST_ASSET_KINDS; ++i) m_find[i] = g_ConstantSourceHooks.findAsset[i];
    m_constantsEmpty = g_ConstCount == 0;
    // Starts from null, so a hook found set after Runner_Install must have been set by that call.
    g_GameProjectNameHook = nullptr;
  }
  void TearDown() override {
    g_GameProjectNameHook = m_name;
    g_ErrorReportHooks.everyErrorFatal = m_fatal;
    g_VariableStoreHooks.uninitialisedReadsFail = m_uninit;
    g_ConstantSourceHooks.gameConstants = m_constants;
    for (int i = 0; i < CONST_ASSET_KINDS; ++i) g_ConstantSourceHooks.findAsset[i] = m_find[i];
    // The game's constants defined here would stand in for the built-in
    // ones the next compiling test registers only into an empty table.
    if (m_constantsEmpty) Code_Constant_Free();
    ArchiveTest::TearDown();
  }
  const char *(*m_name)();
  bool (*m_fatal)();
  bool (*m_uninit)();
  bool (*m_constants)(int *, char *const **, char *const **);
  int (*m_find[CONST_ASSET_KINDS])(const char *);
  bool m_constantsEmpty = false;
};

TEST_F(CallbackTableTest, LoadedTablesAndOptionsReachTheirConsumers) {
  qfarchive::Game g;
  g.header.projectName = "Veltribox";
  // Turned on while the option for uninitialised reads keeps its default, so the two hooks must
  // answer differently below.
  g.options.everyErrorFatal = true;
  g.options.constants = {{"LIVES", "3"}};
  qfarchive::Object base, child;
  base.name = "obj_base";
  child.name = "obj_child";
  // An index into g.objects, where base comes first.
  child.parent = 0;
  g.objects = {base, child};
  qfarchive::Sprite sprite;
  sprite.name = "spr_block";
  g.sprites = {sprite};
  qfarchive::Background background;
  background.name = "bg_grid";
  g.backgrounds = {background};
  qfarchive::Timeline timeline;
  timeline.name = "tl_fall";
  g.timelines = {timeline};
  qfarchive::Script script;
  script.name = "scr_collide";
  g.scripts = {script};
  ASSERT_TRUE(Load(g)) << m_output;

  Runner_Install();
  ASSERT_NE(g_GameProjectNameHook, nullptr);
  EXPECT_STREQ(g_GameProjectNameHook(), "Veltribox");
  EXPECT_TRUE(g_ErrorReportHooks.everyErrorFatal());
  EXPECT_FALSE(g_VariableStoreHooks.uninitialisedReadsFail());
  EXPECT_FALSE(ExternalCallsLocked);
  // The hook fills in a count and two parallel arrays: names[i] belongs to values[i], and the
  // values are still text at this point.
  int count = 0;
  char *const *names = nullptr;
  char *const *values = nullptr;
  ASSERT_TRUE(g_ConstantSourceHooks.gameConstants(&count, &names, &values));
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "LIVES");
  EXPECT_STREQ(values[0], "3");
  // The constants step of the preparation defines them from the options.
  ASSERT_TRUE(Code_Constant_Prepare());
  ScriptValue lives = MakeReal(0);
  ASSERT_TRUE(Code_Constant_Lookup("LIVES", &lives));
  // The option's text "3" has become the number 3 by the time it is looked up.
  EXPECT_EQ(lives.real, 3);
  FreeValue(lives);

  struct Case {
    const char *name;
    // An asset name evaluates to its position among assets of its own kind, as a real. Numbering
    // restarts for each kind, so 0 comes up repeatedly and obj_child, the second object, gives 1.
    double index;
  } cases[] = {{"obj_base", 0}, {"obj_child", 1}, {"spr_block", 0},
               {"bg_grid", 0},  {"tl_fall", 0},   {"scr_collide", 0}};
  for (const Case &c : cases) {
    ScriptValue v = MakeReal(0);
    // The return value matters as much as the number: v starts at 0, which is also the index
    // expected for most of these names.
    EXPECT_TRUE(Code_Constant_Lookup(c.name, &v)) << c.name;
    EXPECT_EQ(v.real, c.index) << c.name;
    FreeValue(v);
  }
  ScriptValue v = MakeReal(0);
  // A name that is neither a constant nor an asset makes the lookup return false instead of
  // yielding some default index.
  EXPECT_FALSE(Code_Constant_Lookup("no_such_asset", &v));
  FreeValue(v);
}

} // namespace
