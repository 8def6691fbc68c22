#include "GameFixture.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Game.h"
#include "Files/Object/Instance_Lists.h"

#include <vector>

namespace gametest {

namespace {

GameTest *g_CurrentGameTest = nullptr;

} // namespace

GameTest *GameTest::Current() { return g_CurrentGameTest; }

void GameTest::SetUp() {
  BuiltinsTest::SetUp();
  InitGameFunctions();
  g_CurrentGameTest = this;
  m_game.Begin(&m_code, kCodeSlots);
}

void GameTest::TearDown() {
  m_game.End();
  g_CurrentGameTest = nullptr;
  BuiltinsTest::TearDown();
}

double GameTest::G(const char *name, CInstance *self, std::initializer_list<Val> args, CInstance *other) {
  int index = -1;
  EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
  if (index < 0) return -12345;
  BuiltinFunction function = nullptr;
  GetBuiltinInfo(index, nullptr, &function, nullptr);
  std::vector<Val> copies(args);
  std::vector<ScriptValue> values;
  for (Val &v : copies) values.push_back(v.v);
  Val result;
  function(result.v, self, other, static_cast<int>(values.size()), values.data());
  EXPECT_EQ(KindOf(result.v), static_cast<uint32_t>(KIND_REAL)) << name;
  return result.Real();
}

CInstance *GameTest::Id(int id) { return Instance_Find(id); }

} // namespace gametest
