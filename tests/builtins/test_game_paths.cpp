// Paths from the archive, path following, the motion planners around a wall
// and the grid built-ins, in a writer-made room; and the game family's
// path and planning names at their places.
#include "GameFixture.h"

#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Motion/Motion_Grid.h"
#include "Files/Motion/Motion_Planning.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Command.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "support/BuiltinCall.h"
#include "support/GameLoad.h"
#include "support/ResourceChunks.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace gametest {
namespace {

enum Objects { WALKER, WALL, GHOST };
enum Codes { END_OF_PATH = 1 };

qfarchive::Path MakePath(const char *name, std::vector<qfarchive::PathPoint> points, int kind, bool closed) {
  qfarchive::Path p;
  p.name = name;
  p.kind = kind;
  p.closed = closed;
  p.precision = 3;
  p.points = std::move(points);
  return p;
}

qfarchive::Game PathGame() {
  qfarchive::Game game;
  game.pageEntries.resize(1);
  game.sprites = {BoxSprite(10, 10, 5, 5), BoxSprite(20, 100)};
  game.objects.resize(3);
  game.objects[WALKER].name = "obj_walker";
  game.objects[WALKER].sprite = 0;
  game.objects[WALKER].events = {Ev(7, 8, END_OF_PATH)};
  game.objects[WALL].name = "obj_wall";
  game.objects[WALL].sprite = 1;
  game.objects[WALL].solid = true;
  game.objects[GHOST].name = "obj_ghost";
  game.objects[GHOST].sprite = 0;
  game.rooms.resize(1);
  game.rooms[0].name = "rm_paths";
  game.rooms[0].width = 400;
  game.rooms[0].height = 300;
  game.header.roomOrder = {0};
  game.paths = {MakePath("pth_line", {{0, 0, 100}, {30, 0, 100}}, 0, false), MakePath("pth_unused", {}, 0, true),
                MakePath("pth_curve", {{0, 0, 100}, {100, 0, 50}, {100, 100, 100}}, 1, true)};
  game.pathGaps = {false, true, false};
  return game;
}

class GamePaths : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    Path_Install();
  }
  void TearDown() override {
    Path_FreeAll();
    Grid_FreeAll();
    g_MotionPotential = {30, 10, 3, true};
    GameTest::TearDown();
  }
  CInstance *Put(int object, float x, float y) { return m_room->CreateInstance(x, y, object); }
};

TEST_F(GamePaths, ArchivePathsRoundTripAndAreFoundByName) {
  // A path made before the load goes: loading empties the table first.
  Path_Add();
  Path_Add();
  Path_Add();
  Path_Add();
  ASSERT_TRUE(Load(PathGame()));
  EXPECT_EQ(Path_Count(), 3);
  EXPECT_EQ(Path_Find("pth_line"), 0);
  EXPECT_EQ(Path_Find("pth_curve"), 2);
  EXPECT_EQ(Path_Find("pth_unused"), -1); // its slot is empty
  EXPECT_FALSE(Path_Exists(1));
  const CPath *line = Path_Data(0);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetNumber(), 2);
  EXPECT_FALSE(line->GetClosed());
  EXPECT_EQ(line->GetLength(), 30.0f);
  const CPath *curve = Path_Data(2);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->GetKind(), 1);
  EXPECT_TRUE(curve->GetClosed());
  EXPECT_EQ(curve->GetPrecision(), 3);
  EXPECT_EQ(curve->GetPoint(1).speed, 50.0f);
  EXPECT_GT(curve->GetComputedCount(), 3);
  // The asset names resolve through the path table.
  ScriptValue v = MakeReal(-1);
  ASSERT_NE(g_ConstantSourceHooks.findAsset[CONST_ASSET_PATH], nullptr);
  EXPECT_EQ(g_ConstantSourceHooks.findAsset[CONST_ASSET_PATH]("pth_curve"), 2);
  FreeValue(v);
}

// A copy of the archive with one word changed, loaded as the start-up does.
bool LoadPatched(const qfarchive::Game &game, uint32_t offset, uint32_t value, std::string *error) {
  qfarchive::Written w = qfarchive::WriteArchive(game);
  if (offset + 4 > w.bytes.size()) return false;
  std::memcpy(w.bytes.data() + offset, &value, 4);
  auto *image = static_cast<uint8_t *>(MemoryManager_Alloc(w.bytes.size(), __FILE__, __LINE__, 0));
  std::memcpy(image, w.bytes.data(), w.bytes.size());
  Runner_SetArchiveImage(image, static_cast<uint32_t>(w.bytes.size()));
  qftest::InstallResourceChunks();
  ::testing::internal::CaptureStdout();
  ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
  const bool ok = LoadGameData();
  ::testing::internal::GetCapturedStdout();
  *error = Runner_LoadError();
  return ok;
}

TEST_F(GamePaths, DamagedChunksFailTheLoadNamingPath) {
  const qfarchive::Game game = PathGame();
  const qfarchive::Written w = qfarchive::WriteArchive(game);
  const qfarchive::ChunkInfo *chunk = w.Chunk("PATH");
  ASSERT_NE(chunk, nullptr);
  const uint32_t body = chunk->offset + 8;
  const uint32_t record = w.records.at("PATH")[0];
  ASSERT_NE(record, 0u);
  struct Case {
    const char *what;
    uint32_t offset, value;
  } cases[] = {
      {"count past the chunk", body, 0x10000000u},        {"record offset past the file", body + 4, 0x7FFFFFF0u},
      {"name offset past the file", record, 0x7FFFFFF0u}, {"point count past the file", record + 16, 0x01000000u},
      {"negative point count", record + 16, 0xFFFFFFFFu},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(LoadPatched(game, c.offset, c.value, &error)) << c.what;
    EXPECT_NE(error.find("PATH"), std::string::npos) << c.what << ": " << error;
    qftest::UnloadGameFromRunner();
    Path_Install();
  }
}

TEST_F(GamePaths, PathStartFollowsThePathToItsEndEvent) {
  ASSERT_TRUE(Load(PathGame()));
  Enter(0);
  CInstance *walker = Put(WALKER, 100, 50);
  int ended = 0;
  On(END_OF_PATH, [&](CInstance *self, CInstance *) {
    EXPECT_EQ(self, walker);
    ++ended;
  });
  // Absolute: the walker jumps to the path's start and moves 10 a step.
  EXPECT_EQ(G("path_start", walker, {R(0), R(10), R(0), R(1)}), 0);
  EXPECT_EQ(walker->GetPathIndex(), 0);
  EXPECT_EQ(walker->GetX(), 0.0f);
  EXPECT_EQ(walker->GetY(), 0.0f);
  const float expected[] = {10, 20, 30};
  for (float x : expected) {
    HandleInstanceMovement(true);
    EXPECT_NEAR(walker->GetX(), x, 1e-4);
    EXPECT_EQ(walker->GetY(), 0.0f);
  }
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(walker->GetPathIndex(), -1);
  HandleInstanceMovement(true);
  EXPECT_EQ(ended, 1);
  EXPECT_NEAR(walker->GetX(), 30, 1e-4);

  // Relative: the path starts where the walker stands; path_end stops it.
  walker->SetPosition(200, 100);
  G("path_start", walker, {R(0), R(10), R(0), R(0)});
  HandleInstanceMovement(true);
  EXPECT_NEAR(walker->GetX(), 210, 1e-4);
  EXPECT_EQ(walker->GetY(), 100.0f);
  G("path_end", walker);
  EXPECT_EQ(walker->GetPathIndex(), -1);
  HandleInstanceMovement(true);
  EXPECT_NEAR(walker->GetX(), 210, 1e-4);
  // A path that names nothing sets the index to -1 without a report.
  ErrorOccurred = false;
  G("path_start", walker, {R(1), R(10), R(0), R(0)});
  EXPECT_EQ(walker->GetPathIndex(), -1);
  EXPECT_EQ(qftest::LastErrorMessage(), "");
}

// A solid wall from y 0 to 100 at x 190..210 lies between (100, 50) and
// (300, 50).
class Planners : public GamePaths {
protected:
  void SetUp() override {
    GamePaths::SetUp();
    ASSERT_TRUE(Load(PathGame()));
    Enter(0);
    m_walker = Put(WALKER, 100, 50);
    m_wall = Put(WALL, 190, 0);
    m_path = Path_Add();
  }
  bool Free(float x, float y) { return Command_PlaceFree(m_walker, x, y); }
  CInstance *m_walker = nullptr, *m_wall = nullptr;
  int m_path = -1;
};

TEST_F(Planners, LinearStepsAndPaths) {
  m_wall->SetPosition(190, 200); // out of the way
  CInstance *w = m_walker;
  EXPECT_EQ(G("mp_linear_step", w, {R(120), R(50), R(5), R(0)}), 0);
  EXPECT_EQ(w->GetX(), 105.0f);
  EXPECT_EQ(w->GetDirection(), 0.0f);
  // Reaching within one step answers 1.
  EXPECT_EQ(G("mp_linear_step", w, {R(108), R(50), R(5), R(0)}), 1);
  EXPECT_EQ(w->GetX(), 108.0f);
  EXPECT_EQ(G("mp_linear_step", w, {R(108), R(50), R(5), R(0)}), 1);

  w->SetPosition(100, 50);
  w->SetDirection(123);
  EXPECT_EQ(G("mp_linear_path", w, {R(m_path), R(120), R(50), R(5), R(0)}), 1);
  const CPath *p = Path_Data(m_path);
  const float xs[] = {100, 105, 110, 115, 120};
  ASSERT_EQ(p->GetNumber(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(p->GetPoint(i).x, xs[i], 1e-4) << i;
  EXPECT_FALSE(p->GetClosed());
  EXPECT_EQ(w->GetX(), 100.0f);
  EXPECT_EQ(w->GetDirection(), 123.0f);
  // A step size of 0 leaves the path alone.
  EXPECT_EQ(G("mp_linear_path", w, {R(m_path), R(300), R(50), R(0), R(0)}), 0);
  EXPECT_EQ(p->GetNumber(), 5);
}

TEST_F(Planners, BlockedStepsAndTheObjectForms) {
  CInstance *w = m_walker;
  CInstance *ghost = Put(GHOST, 126, 50); // not solid
  // A blocked goal within the step: 1, and no move.
  w->SetPosition(183, 50);
  EXPECT_EQ(G("mp_linear_step", w, {R(186), R(50), R(5), R(0)}), 1);
  EXPECT_EQ(w->GetX(), 183.0f);
  // The plain form passes non-solid instances, the object form does not.
  w->SetPosition(115, 50);
  EXPECT_EQ(G("mp_linear_step", w, {R(150), R(50), R(4), R(0)}), 0);
  EXPECT_EQ(w->GetX(), 119.0f);
  w->SetPosition(115, 50);
  EXPECT_EQ(G("mp_linear_step_object", w, {R(150), R(50), R(4), R(GHOST)}), 0);
  EXPECT_EQ(w->GetX(), 115.0f);
  // checkall 1 makes every instance block.
  EXPECT_EQ(G("mp_linear_step", w, {R(150), R(50), R(4), R(1)}), 0);
  EXPECT_EQ(w->GetX(), 115.0f);
  ghost->SetPosition(0, 250);
}

TEST_F(Planners, PotentialPlanningAroundAWall) {
  CInstance *w = m_walker;
  EXPECT_EQ(G("mp_linear_path", w, {R(m_path), R(300), R(50), R(4), R(0)}), 0);
  EXPECT_EQ(w->GetX(), 100.0f);

  EXPECT_EQ(G("mp_potential_path", w, {R(m_path), R(300), R(50), R(4), R(4), R(0)}), 1);
  const CPath *p = Path_Data(m_path);
  ASSERT_GT(p->GetNumber(), 2);
  for (int i = 0; i < p->GetNumber(); ++i)
    EXPECT_TRUE(Free(p->GetPoint(i).x, p->GetPoint(i).y)) << i << ": " << p->GetPoint(i).x << "," << p->GetPoint(i).y;
  EXPECT_EQ(p->GetPoint(p->GetNumber() - 1).x, 300.0f);
  EXPECT_EQ(p->GetPoint(p->GetNumber() - 1).y, 50.0f);
  EXPECT_EQ(w->GetX(), 100.0f);
  EXPECT_EQ(w->GetY(), 50.0f);

  // Stepping brings the walker itself to the goal, never into the wall.
  int steps = 0;
  while (G("mp_potential_step", w, {R(300), R(50), R(4), R(0)}) == 0 && steps < 1000) {
    ++steps;
    EXPECT_TRUE(Free(w->GetX(), w->GetY()));
  }
  EXPECT_LT(steps, 1000);
  EXPECT_EQ(w->GetX(), 300.0f);
  EXPECT_EQ(w->GetY(), 50.0f);
}

TEST_F(Planners, PotentialStepTriesTheFanInOrder) {
  // Facing away from the goal in open space: the first direction of the fan
  // within 30 degrees of the current one is g - 150 (tried before g + 150).
  CInstance *w = m_walker;
  w->SetPosition(100, 200);
  w->SetDirection(180);
  EXPECT_EQ(G("mp_potential_step", w, {R(300), R(200), R(4), R(0)}), 0);
  EXPECT_NEAR(w->GetDirection(), 210.0f, 1e-3);
  EXPECT_NEAR(w->GetX(), 100 + 4 * std::cos(210 * 3.1415927f / 180), 1e-3);
  EXPECT_NEAR(w->GetY(), 202.0f, 1e-3);
  // Against the wall every direction within reach is refused by its
  // look-ahead: it turns on the spot by the maximum rotation.
  w->SetPosition(180, 50);
  w->SetDirection(0);
  G("mp_potential_settings", nullptr, {R(30), R(10), R(3), R(1)});
  EXPECT_EQ(G("mp_potential_step", w, {R(300), R(50), R(4), R(0)}), 0);
  // Up and down along the wall are more than 30 degrees away: it turns.
  EXPECT_EQ(w->GetX(), 180.0f);
  EXPECT_EQ(w->GetDirection(), 30.0f);
  // Settings below 1 become 1.
  G("mp_potential_settings", nullptr, {R(0), R(0), R(0), R(0)});
  EXPECT_EQ(g_MotionPotential.maxRotation, 1.0f);
  EXPECT_EQ(g_MotionPotential.rotationStep, 1.0f);
  EXPECT_EQ(g_MotionPotential.lookAhead, 1.0f);
  EXPECT_FALSE(g_MotionPotential.rotateOnSpot);
}

TEST_F(Planners, APotentialPlanThatMakesNoProgressStopsAfter101Steps) {
  CInstance *w = m_walker;
  // Boxed in: walls on every side, and no rotation on the spot.
  m_wall->SetPosition(106, 0);
  Put(WALL, 74, 0);
  Motion_PotentialSettings(30, 10, 1, false);
  EXPECT_EQ(G("mp_potential_path", w, {R(m_path), R(100), R(250), R(4), R(10), R(0)}), 0);
  const CPath *p = Path_Data(m_path);
  // The start point and 101 copies of it.
  ASSERT_EQ(p->GetNumber(), 102);
  for (int i = 0; i < p->GetNumber(); ++i) EXPECT_EQ(p->GetPoint(i).y, 50.0f);
  EXPECT_EQ(w->GetY(), 50.0f);
}

TEST_F(Planners, MissingPathsAreReported) {
  const char *names[] = {"mp_linear_path", "mp_linear_path_object", "mp_potential_path", "mp_potential_path_object"};
  for (const char *name : names) {
    ErrorOccurred = false;
    EXPECT_EQ(G(name, m_walker, {R(-1), R(300), R(50), R(4), R(2), R(0)}), 0) << name;
    EXPECT_NE(qftest::LastErrorMessage().find("Trying to assign to a non-existing path."), std::string::npos) << name;
  }
  ErrorOccurred = false;
  EXPECT_EQ(G("mp_grid_path", m_walker, {R(0), R(77), R(0), R(0), R(1), R(1), R(0)}), 0);
  EXPECT_NE(qftest::LastErrorMessage().find("Trying to assign to a non-existing path."), std::string::npos);
}

TEST_F(Planners, GridBuiltinsMapTheirArguments) {
  const int id = static_cast<int>(G("mp_grid_create", nullptr, {R(0), R(0), R(20), R(4), R(20), R(25)}));
  ASSERT_EQ(id, 0);
  EXPECT_EQ(G("mp_grid_create", nullptr, {R(0), R(0), R(10), R(4), R(0), R(25)}), -1);
  // The wall covers columns 9..10 (x 190..209) and rows 0..3 (y 0..99).
  G("mp_grid_add_instances", m_walker, {R(id), R(WALL), R(0)});
  EXPECT_EQ(G("mp_grid_get_cell", nullptr, {R(id), R(9), R(3)}), -1);
  EXPECT_EQ(G("mp_grid_get_cell", nullptr, {R(id), R(8), R(3)}), 0);
  // Self: the walker's box 95..104 x 45..54.
  G("mp_grid_add_instances", m_walker, {R(id), R(-1), R(1)});
  EXPECT_EQ(G("mp_grid_get_cell", nullptr, {R(id), R(4), R(1)}), -1);
  EXPECT_EQ(G("mp_grid_get_cell", nullptr, {R(id), R(5), R(2)}), -1);
  EXPECT_EQ(G("mp_grid_get_cell", nullptr, {R(id), R(6), R(1)}), 0);
  G("mp_grid_clear_rectangle", nullptr, {R(id), R(0), R(0), R(150), R(99)});
  EXPECT_EQ(G("mp_grid_get_cell", nullptr, {R(id), R(4), R(1)}), 0);
  G("mp_grid_add_rectangle", nullptr, {R(id), R(0), R(0), R(19), R(24)});
  EXPECT_EQ(G("mp_grid_get_cell", nullptr, {R(id), R(0), R(0)}), -1);
  G("mp_grid_clear_cell", nullptr, {R(id), R(0), R(0)});
  G("mp_grid_add_cell", nullptr, {R(id), R(1.5), R(0.4)}); // rounded: column 2, row 0
  EXPECT_EQ(G("mp_grid_get_cell", nullptr, {R(id), R(2), R(0)}), -1);
  G("mp_grid_clear_all", nullptr, {R(id)});
  G("mp_grid_add_instances", m_walker, {R(id), R(m_wall->i_id), R(0)});
  EXPECT_EQ(G("mp_grid_get_cell", nullptr, {R(id), R(10), R(0)}), -1);
  EXPECT_EQ(G("mp_grid_get_cell", nullptr, {R(id), R(11), R(0)}), 0);
  EXPECT_EQ(G("mp_grid_path", nullptr, {R(id), R(m_path), R(10), R(10), R(390), R(90), R(1)}), 0);
  G("mp_grid_clear_cell", nullptr, {R(id), R(9), R(3)});
  G("mp_grid_clear_cell", nullptr, {R(id), R(10), R(3)});
  EXPECT_EQ(G("mp_grid_path", nullptr, {R(id), R(m_path), R(10), R(10), R(390), R(90), R(1)}), 1);
  const CPath *p = Path_Data(m_path);
  EXPECT_EQ(p->GetPoint(0).x, 10.0f);
  EXPECT_EQ(p->GetPoint(p->GetNumber() - 1).x, 390.0f);

  // Into a ds_grid of the same size; mismatched and missing ones are reported.
  const int ds = DS_GridCreate(20, 4);
  ErrorOccurred = false;
  G("mp_grid_to_ds_grid", nullptr, {R(id), R(ds)});
  EXPECT_EQ(qftest::LastErrorMessage(), "");
  int count = 0;
  CDS_Grid *copy = DS_GetGridTable(&count)[ds];
  EXPECT_EQ(copy->Cell(10, 0)->real, -1.0);
  EXPECT_EQ(copy->Cell(10, 3)->real, 0.0);
  const int small = DS_GridCreate(3, 3);
  G("mp_grid_to_ds_grid", nullptr, {R(id), R(small)});
  EXPECT_NE(qftest::LastErrorMessage().find("Error, grid sizes do not match (mp_grid_to_ds_grid) "),
            std::string::npos);
  ErrorOccurred = false;
  G("mp_grid_to_ds_grid", nullptr, {R(id + 5), R(ds)});
  EXPECT_NE(qftest::LastErrorMessage().find("Invalid source or destination grid"), std::string::npos);
  G("mp_grid_destroy", nullptr, {R(id)});
  EXPECT_EQ(G("mp_grid_get_cell", nullptr, {R(id), R(0), R(0)}), -1);
}

} // namespace
} // namespace gametest
