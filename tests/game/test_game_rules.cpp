// VELTRIBOX played without a window: the game's own archive description,
// loaded by the real loader; the game room entered by the real start-up; frames
// run by the main loop's frame function with keys handed to the input layer
// as the X handlers hand them. The drawing built-ins are replaced by
// recorders, so what the handlers draw can be read back.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "Files/Base/Random.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Quillfire.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Room.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Support/Support_Data_Structures.h"
#include "GameArchive.h"
#include "Platform/MemoryManager.h"
#include "foundation/save_area_fixture.h"
#include "game/Game_Access.h"
#include "game/Game_Handlers.h"
#include "game/Game_Link.h"
#include "game/Game_Values.h"
#include "support/GameFixture.h"

namespace {

// ---- recorders of the drawing built-ins ----

struct Drawn {
  std::string what, text;
  double x, y;
  double colour;
};
std::vector<Drawn> s_drawn;

std::string TextOf(const ScriptValue &v) {
  if (KindOf(v) == KIND_STRING) return v.str != nullptr ? v.str : "";
  if (KindOf(v) == KIND_REAL) {
    char b[64];
    std::snprintf(b, sizeof b, "%g", v.real);
    return b;
  }
  return "?";
}

void RecordText(ScriptValue &, CInstance *, CInstance *, int argc, ScriptValue *args) {
  if (argc >= 3) s_drawn.push_back({"draw_text", TextOf(args[2]), ValueToReal(args[0]), ValueToReal(args[1]), -1});
}
void RecordTextColour(ScriptValue &, CInstance *, CInstance *, int argc, ScriptValue *args) {
  if (argc >= 8)
    s_drawn.push_back(
        {"draw_text_color", TextOf(args[2]), ValueToReal(args[0]), ValueToReal(args[1]), ValueToReal(args[3])});
}
void RecordActionText(ScriptValue &, CInstance *, CInstance *, int argc, ScriptValue *args) {
  if (argc >= 3)
    s_drawn.push_back({"action_draw_text", TextOf(args[0]), ValueToReal(args[1]), ValueToReal(args[2]), -1});
}
void RecordLine(ScriptValue &, CInstance *, CInstance *, int argc, ScriptValue *args) {
  if (argc >= 4) {
    std::string to = TextOf(args[2]) + "," + TextOf(args[3]);
    s_drawn.push_back({"draw_line", to, ValueToReal(args[0]), ValueToReal(args[1]), -1});
  }
}

void Install(const char *name, BuiltinFunction fn, int argc) {
  int index = -1;
  if (FindFunctionIndex(name, &index) && index >= 0 && index < 100000)
    ReplaceBuiltin(name, fn);
  else
    RegisterBuiltin(name, fn, argc);
}

void RegisterWithRecorders() {
  InitQFLFunctions();
  Install("draw_text", RecordText, 3);
  Install("draw_text_color", RecordTextColour, 8);
  Install("action_draw_text", RecordActionText, 3);
  Install("draw_line", RecordLine, 4);
}

bool Drew(const std::string &what, const std::string &text) {
  for (const Drawn &d : s_drawn)
    if (d.what == what && d.text == text) return true;
  return false;
}

// ---- the instances of an object ----

struct Found {
  std::vector<CInstance *> live;
};
bool Collect(CInstance *inst, void *context) {
  if (!inst->i_marked) static_cast<Found *>(context)->live.push_back(inst);
  return false;
}
std::vector<CInstance *> LiveOf(int object) {
  Found found;
  Command_WalkTarget(object, Collect, &found);
  return found.live;
}

void FreeAllGrids() {
  for (int i = 0; i < DS_GridTable.count; ++i) {
    delete DS_GridTable.items[i];
    DS_GridTable.items[i] = nullptr;
  }
  DS_GridTable.count = 0;
}

// A shape as rows of digits separated by '/': '.' an empty cell, '2' or '4'
// a block of that number.
std::string Pattern(int handle) {
  if (handle < 0 || handle >= DS_GridTable.count || DS_GridTable.items[handle] == nullptr) return "(none)";
  CDS_Grid *g = DS_GridTable.items[handle];
  std::string out;
  for (int r = 0; r < g->Height(); ++r) {
    if (r > 0) out += '/';
    for (int c = 0; c < g->Width(); ++c) {
      double v = ValueToReal(*g->Cell(c, r));
      out += v == 0 ? '.' : v == 2 ? '2' : v == 4 ? '4' : 'X';
    }
  }
  return out;
}

// The same with every block as 'X'.
std::string Blocks(int handle) {
  std::string p = Pattern(handle);
  for (char &c : p)
    if (c == '2' || c == '4') c = 'X';
  return p;
}

void SetPattern(int handle, const std::string &pattern) {
  int w = static_cast<int>(pattern.find('/') == std::string::npos ? pattern.size() : pattern.find('/'));
  int h = static_cast<int>((pattern.size() + 1) / (static_cast<size_t>(w) + 1));
  CDS_Grid *g = DS_GridTable.items[handle];
  g->Resize(w, h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      char ch = pattern[static_cast<size_t>(r * (w + 1) + c)];
      ScriptValue v = MakeReal(ch == '.' ? 0 : ch - '0');
      g->Set(c, r, &v);
    }
}

class VeltriboxTest : public qftest::SaveAreaTest {
protected:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    MemoryManager_Init();
    m_hooks = g_RunnerHooks;
    m_speedSync = Run_SpeedSync;
    unsetenv("DISPLAY");
    s_drawn.clear();
    FreeAllGrids();
    qfarchive::Game game;
    std::string error;
    ASSERT_TRUE(qfgame::Describe(QF_TEST_GAME_FONT, &game, &error)) << error;
    Adjust(game);
    WriteSave("game.unx", qftest::ArchiveBytes(game));
    CommandLine_Parse("-game game.unx");
    g_RunnerHooks.exitProcess = [](int) {};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Runner_EarlyInit());
    g_RunnerHooks.registerBuiltins = RegisterWithRecorders;
    // The start-up of a cycle without its window, graphics and splash steps.
    RunnerLoadGame("game.unx");
    bool prepared = false;
    if (g_ArchiveImage != nullptr) {
      ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
      IO_Init();
      VM_Init();
      prepared = PrepareGame();
    }
    m_startup = testing::internal::GetCapturedStdout();
    m_started = prepared && Run_Running;
    // The input layer's first latch takes the script side's state; keys
    // handed to it from here on reach the next step.
    IO_LatchEvents();
    // Frames are not paced: the tests run as fast as the steps go.
    Run_SpeedSync = false;
  }

  void TearDown() override {
    EndGame();
    Runner_EndLoop();
    Runner_Shutdown();
    Run_Running = false;
    Run_ResetGlobals();
    CommandLine_FreeAll();
    g_CommandLine = CommandLineOptions{};
    g_ErrorDialogsEnabled = true;
    g_RunnerHooks = m_hooks;
    Run_SpeedSync = m_speedSync;
    FreeAllGrids();
    IO_ResetAll();
    qftest::SaveAreaTest::TearDown();
  }

  // A change of the archive before it is written (the load tests).
  virtual void Adjust(qfarchive::Game &) {}

  void Frame() { Mainloop_Frame(); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // A key pressed before a frame and released after it.
  void Press(unsigned long keySym, int ch = 0) {
    IO_OnKeyDown(keySym, ch);
    Frame();
    IO_OnKeyUp(keySym, ch);
  }

  CInstance *Board() {
    std::vector<CInstance *> v = LiveOf(0);
    return v.empty() ? nullptr : v.front();
  }
  CInstance *Piece() {
    std::vector<CInstance *> v = LiveOf(1);
    return v.empty() ? nullptr : v.front();
  }
  int BoardGrid() { return Game_TruncInt(Game_Slot(Board(), SLOT_TABLERO)); }
  double Cell(int c, int r) { return ValueToReal(*GridGetFast(BoardGrid(), c, r)); }
  void SetCell(int c, int r, double d) {
    ScriptValue v = MakeReal(d);
    GridSetFast(BoardGrid(), c, r, &v);
  }
  // Row r of the board from column c0 to c1.
  std::vector<double> Row(int r, int c0, int c1) {
    std::vector<double> out;
    for (int c = c0; c <= c1; ++c) out.push_back(Cell(c, r));
    return out;
  }
  std::vector<double> Column(int c, int r0, int r1) {
    std::vector<double> out;
    for (int r = r0; r <= r1; ++r) out.push_back(Cell(c, r));
    return out;
  }
  double Score() {
    ScriptValue v = Game_GetBuiltin(Board(), VAR_SCORE);
    double d = ValueToReal(v);
    FreeValue(v);
    return d;
  }
  double SlotOf(CInstance *inst, int slot) { return Game_Real(Game_Slot(inst, slot)); }
  double Global(int g) { return Game_Real(Game_Global(g)); }
  // Keeps the current piece from dropping in the frames of a test.
  void HoldPiece() {
    if (CInstance *p = Piece()) p->SetAlarm(0, 1000);
  }
  // Empties the board and takes the piece away, leaving the board alone.
  void ClearPiece() {
    for (CInstance *p : LiveOf(1)) Instance_Destroy(p);
    Game_Slot(Board(), SLOT_GIVEMEAMOMENT) = MakeReal(1000);
  }

  std::string m_startup;
  bool m_started = false;

private:
  RunnerHooks m_hooks;
  bool m_speedSync = true;
};

TEST_F(VeltriboxTest, TheGameStartsWithABoardAndAPiece) {
  ASSERT_TRUE(m_started) << m_startup;
  EXPECT_EQ(Run_CurrentRoomIndex(), 0);
  ASSERT_NE(Board(), nullptr);
  EXPECT_EQ(BoardGrid(), 0);
  EXPECT_EQ(Global(GLOBAL_VICTORY), 0);
  EXPECT_EQ(Global(GLOBAL_GAMEOVER), 0);
  EXPECT_EQ(SlotOf(Board(), SLOT_GIVEMEAMOMENT), 60); // room speed 30 x 2
  // The first piece, made in the board's Create, at column 2, row 0, with
  // its first drop one room speed later.
  ASSERT_EQ(LiveOf(1).size(), 1u);
  CInstance *piece = Piece();
  EXPECT_EQ(SlotOf(piece, SLOT_POSX), 2);
  EXPECT_EQ(SlotOf(piece, SLOT_POSY), 0);
  EXPECT_EQ(SlotOf(piece, SLOT_TETROMINO), 1);
  EXPECT_EQ(piece->GetAlarm(0), 30);
  EXPECT_EQ(piece->i_x, 108);
}

TEST_F(VeltriboxTest, TheBoardDrawsItsGridHelpAndNumbers) {
  ASSERT_TRUE(m_started) << m_startup;
  SetCell(0, 11, 2);
  SetCell(1, 11, 1024);
  HoldPiece();
  s_drawn.clear();
  Frame();
  int lines = 0;
  for (const Drawn &d : s_drawn) lines += d.what == "draw_line";
  EXPECT_EQ(lines, 9 + 13);
  EXPECT_TRUE(Drew("draw_line", "432,0")); // the top line, (0,0) to (432,0)
  EXPECT_TRUE(Drew("draw_line", "432,648"));
  for (const char *text : {"VELTRIBOX", "0", "SPACE:", "  PAUSE", "ENTER:", "  RESTART", "ESC:", "  EXIT"})
    EXPECT_TRUE(Drew("draw_text", text)) << text;
  // Numbers centred in their cells, in a red that grows with the number:
  // log2(n) x 23.27 carried into make_colour_rgb.
  bool two = false, big = false;
  for (const Drawn &d : s_drawn) {
    if (d.what != "draw_text_color") continue;
    if (d.text == "2") {
      two = true;
      EXPECT_EQ(d.x, 27);
      EXPECT_EQ(d.y, 11 * 54 + 27);
      EXPECT_EQ(d.colour, 23);
    }
    if (d.text == "1024") {
      big = true;
      EXPECT_EQ(d.colour, 232);
    }
  }
  EXPECT_TRUE(two);
  EXPECT_TRUE(big);
  // The piece draws its numbers at its cells and moves its position with them.
  CInstance *piece = Piece();
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->i_x, 108);
  bool pieceText = false;
  for (const Drawn &d : s_drawn) pieceText = pieceText || (d.what == "draw_text" && (d.text == "2" || d.text == "4"));
  EXPECT_TRUE(pieceText);
  EXPECT_FALSE(Drew("draw_text", "YOU WON!"));
  EXPECT_FALSE(Drew("draw_text", "GAME OVER"));
}

TEST_F(VeltriboxTest, ShapesAreTheSevenWithNumbersTwoOrFour) {
  ASSERT_TRUE(m_started) << m_startup;
  ClearPiece();
  Random_Seed(20481);
  const std::set<std::string> shapes = {"XXXX", "XXX/X..", "XXX/.X.", "XXX/..X", "XX./.XX", ".XX/XX.", "XX/XX"};
  std::set<std::string> seen;
  for (int n = 0; n < 400 && seen.size() < shapes.size(); ++n) {
    int id = Instance_Create(108, 0, 1);
    CInstance *piece = Instance_Find(id);
    ASSERT_NE(piece, nullptr);
    int grid = Game_TruncInt(Game_Slot(piece, SLOT_TETROMINO));
    std::string blocks = Blocks(grid);
    EXPECT_TRUE(shapes.count(blocks)) << blocks;
    EXPECT_EQ(Pattern(grid).find('X'), std::string::npos) << Pattern(grid);
    seen.insert(blocks);
    Instance_Destroy(piece);
    EXPECT_EQ(Pattern(grid), "(none)"); // its Destroy frees the shape grid
  }
  EXPECT_EQ(seen, shapes);
  EXPECT_EQ(Global(GLOBAL_GAMEOVER), 0);
}

TEST_F(VeltriboxTest, TurnsAreCounterClockwiseWithShiftsAndClamps) {
  ASSERT_TRUE(m_started) << m_startup;
  struct Case {
    const char *before;
    double posx, posy;
    int filledC, filledR; // a board cell set to 8 first (-1: none)
    const char *after;
    double posxAfter, posyAfter;
  } cases[] = {
      {"2422", 4, 0, -1, -1, "2/2/4/2", 5, 0},     // +1, -1 clamped to 0
      {"2422", 2, 5, -1, -1, "2/2/4/2", 3, 4},     // +1, -1
      {"2/4/2/2", 7, 3, -1, -1, "2422", 4, 4},     // -1 clamped to 8 - 4, +1
      {"222/..4", 3, 3, -1, -1, "24/2./2.", 3, 3}, // k = 3 turns onto its left column
      {"24/2./2.", 6, 9, -1, -1, "4../222", 5, 9}, // clamped to 8 - 3
      {"22/42", 0, 10, -1, -1, "22/24", 0, 10},    // the square only turns its numbers
      {"2422", 4, 0, 5, 2, "2422", 4, 0},          // the turned bar would cover (5, 2): undone
      {"222/..4", 5, 10, 5, 9, "222/..4", 5, 10},  // clamped to row 9, on a filled cell: undone
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.before) + " at " + std::to_string(c.posx) + "," + std::to_string(c.posy));
    for (int col = 0; col < 8; ++col)
      for (int row = 0; row < 12; ++row) SetCell(col, row, 0);
    if (c.filledC >= 0) SetCell(c.filledC, c.filledR, 8);
    CInstance *piece = Piece();
    ASSERT_NE(piece, nullptr);
    int grid = Game_TruncInt(Game_Slot(piece, SLOT_TETROMINO));
    SetPattern(grid, c.before);
    Game_Slot(piece, SLOT_POSX) = MakeReal(c.posx);
    Game_Slot(piece, SLOT_POSY) = MakeReal(c.posy);
    qfl_Object_objTetromino_KeyPress_38(piece, piece);
    EXPECT_EQ(Pattern(grid), c.after);
    EXPECT_EQ(SlotOf(piece, SLOT_POSX), c.posxAfter);
    EXPECT_EQ(SlotOf(piece, SLOT_POSY), c.posyAfter);
    // The temporary copy is gone again.
    EXPECT_EQ(Pattern(Game_TruncInt(Game_Slot(piece, SLOT_TETROMINOCOPY))), "(none)");
  }
}

TEST_F(VeltriboxTest, PieceMovesStopAtTheEdgesAndAtFilledCells) {
  ASSERT_TRUE(m_started) << m_startup;
  CInstance *piece = Piece();
  ASSERT_NE(piece, nullptr);
  int grid = Game_TruncInt(Game_Slot(piece, SLOT_TETROMINO));
  SetPattern(grid, "222/..4");
  struct Case {
    void (*key)(CInstance *, CInstance *);
    double posx;
    int filledC; // a filled cell in row 1 (-1: none)
    double after;
  } cases[] = {
      {qfl_Object_objTetromino_KeyPress_37, 0, -1, 0}, // at the left edge
      {qfl_Object_objTetromino_KeyPress_37, 3, -1, 2},
      {qfl_Object_objTetromino_KeyPress_37, 3, 4, 3},  // (4, 1) would lie under the block at (2, 1)
      {qfl_Object_objTetromino_KeyPress_37, 3, 3, 2},  // an empty shape cell over a filled one
      {qfl_Object_objTetromino_KeyPress_39, 5, -1, 5}, // posx + 3 = 8
      {qfl_Object_objTetromino_KeyPress_39, 4, -1, 5},
      {qfl_Object_objTetromino_KeyPress_39, 4, 7, 4}, // (7, 1) filled
  };
  for (const Case &c : cases) {
    for (int col = 0; col < 8; ++col) SetCell(col, 1, 0);
    if (c.filledC >= 0) SetCell(c.filledC, 1, 4);
    Game_Slot(piece, SLOT_POSX) = MakeReal(c.posx);
    Game_Slot(piece, SLOT_POSY) = MakeReal(0);
    c.key(piece, piece);
    EXPECT_EQ(SlotOf(piece, SLOT_POSX), c.after) << c.posx << " filled " << c.filledC;
  }
}

TEST_F(VeltriboxTest, GravityAndVerticalMergesInOneStep) {
  ASSERT_TRUE(m_started) << m_startup;
  HoldPiece();
  SetCell(0, 9, 2);
  SetCell(0, 10, 2);
  SetCell(0, 11, 2);
  SetCell(7, 0, 4); // falls all the way in one step
  SetCell(6, 5, 8);
  SetCell(6, 11, 16);
  Frame();
  // The lowest pair merges first; the upper 2 waits above an empty cell.
  EXPECT_EQ(Column(0, 9, 11), (std::vector<double>{2, 0, 4}));
  EXPECT_EQ(Score(), 4);
  EXPECT_EQ(Cell(7, 11), 4);
  EXPECT_EQ(Cell(7, 0), 0);
  EXPECT_EQ(Column(6, 10, 11), (std::vector<double>{8, 16}));
  Frame();
  EXPECT_EQ(Column(0, 9, 11), (std::vector<double>{0, 2, 4}));
  EXPECT_EQ(Score(), 4);
}

TEST_F(VeltriboxTest, ArrowKeysMergeSideways) {
  ASSERT_TRUE(m_started) << m_startup;
  HoldPiece();
  struct Case {
    unsigned long key;
    std::vector<double> before, after;
    double score;
  } cases[] = {
      {XK_Left, {2, 2, 2, 0, 0, 0, 0, 0}, {4, 0, 2, 0, 0, 0, 0, 0}, 4},
      {XK_Right, {0, 0, 0, 0, 0, 2, 2, 2}, {0, 0, 0, 0, 0, 2, 0, 4}, 4},
      {XK_Left, {0, 2, 0, 0, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0, 0, 0}, 0}, // no slide into an empty cell
      {XK_Right, {4, 4, 8, 0, 0, 0, 16, 16}, {0, 8, 8, 0, 0, 0, 0, 32}, 40},
  };
  for (const Case &c : cases) {
    for (int col = 0; col < 8; ++col) SetCell(col, 11, c.before[static_cast<size_t>(col)]);
    double score = Score();
    Press(c.key);
    EXPECT_EQ(Row(11, 0, 7), c.after);
    EXPECT_EQ(Score() - score, c.score);
  }
}

TEST_F(VeltriboxTest, VictoryAt2048StopsTheBoardAndDestroysThePiece) {
  ASSERT_TRUE(m_started) << m_startup;
  HoldPiece();
  SetCell(0, 10, 1024);
  SetCell(0, 11, 1024);
  Frame();
  EXPECT_EQ(Cell(0, 11), 2048);
  EXPECT_EQ(Global(GLOBAL_VICTORY), 1);
  EXPECT_EQ(Score(), 2048);
  // From the next step on the board neither falls nor merges, the piece goes.
  SetCell(3, 5, 2);
  SetCell(4, 10, 2);
  SetCell(4, 11, 2);
  s_drawn.clear();
  Frame();
  EXPECT_EQ(Cell(3, 5), 2);
  EXPECT_EQ(Column(4, 10, 11), (std::vector<double>{2, 2}));
  EXPECT_TRUE(LiveOf(1).empty());
  EXPECT_TRUE(Drew("draw_text", "YOU WON!"));
  // No sideways merge and no pause while won.
  Press(XK_Left);
  EXPECT_EQ(Cell(3, 5), 2);
  Press(XK_space, ' ');
  Frame();
  EXPECT_EQ(Run_CurrentRoomIndex(), 0);
}

TEST_F(VeltriboxTest, SidewaysMergeTo2048WinsInTheHandler) {
  ASSERT_TRUE(m_started) << m_startup;
  HoldPiece();
  SetCell(3, 11, 1024);
  SetCell(4, 11, 1024);
  Press(XK_Right);
  EXPECT_EQ(Cell(4, 11), 2048);
  EXPECT_EQ(Global(GLOBAL_VICTORY), 1);
}

TEST_F(VeltriboxTest, ANewPieceOnFilledCellsLosesTheGame) {
  ASSERT_TRUE(m_started) << m_startup;
  // Columns 2 to 5 full of numbers that never merge.
  for (int col = 2; col <= 5; ++col)
    for (int row = 0; row < 12; ++row) SetCell(col, row, (row + col) % 2 ? 2 : 4);
  for (CInstance *p : LiveOf(1)) Instance_Destroy(p);
  Game_Slot(Board(), SLOT_GIVEMEAMOMENT) = MakeReal(0);
  s_drawn.clear();
  Frame();
  EXPECT_EQ(Global(GLOBAL_GAMEOVER), 1);
  ASSERT_EQ(LiveOf(1).size(), 1u);
  EXPECT_EQ(SlotOf(Board(), SLOT_TETROMINO), Piece()->i_id);
  EXPECT_TRUE(Drew("draw_text", "GAME OVER"));
  // The board's step stops: nothing falls, no piece follows.
  SetCell(0, 0, 2);
  Frames(3);
  EXPECT_EQ(Cell(0, 0), 2);
}

TEST_F(VeltriboxTest, ALandingOnFilledCellsAddsTheNumbers) {
  ASSERT_TRUE(m_started) << m_startup;
  CInstance *piece = Piece();
  ASSERT_NE(piece, nullptr);
  int grid = Game_TruncInt(Game_Slot(piece, SLOT_TETROMINO));
  SetPattern(grid, "2222");
  Game_Slot(piece, SLOT_POSX) = MakeReal(0);
  Game_Slot(piece, SLOT_POSY) = MakeReal(11);
  SetCell(1, 11, 4);  // a cell that fell under the hovering piece
  SetCell(1, 10, 16); // keeps it from merging up
  piece->SetAlarm(0, 1);
  Frame();
  EXPECT_EQ(Row(11, 0, 3), (std::vector<double>{2, 6, 2, 2}));
  EXPECT_EQ(Global(GLOBAL_GAMEOVER), 0);
  EXPECT_EQ(SlotOf(Board(), SLOT_UNNAMED), 1);
  EXPECT_TRUE(LiveOf(1).empty());
  EXPECT_EQ(Pattern(grid), "(none)");
  // The count-down to the next piece started in the landing step.
  EXPECT_EQ(SlotOf(Board(), SLOT_GIVEMEAMOMENT), 59);
}

TEST_F(VeltriboxTest, TheDownKeyBringsTheDropToTheNextStep) {
  ASSERT_TRUE(m_started) << m_startup;
  CInstance *piece = Piece();
  ASSERT_NE(piece, nullptr);
  double posy = SlotOf(piece, SLOT_POSY);
  Press(XK_Down);
  EXPECT_EQ(SlotOf(piece, SLOT_POSY), posy);
  Frame();
  EXPECT_EQ(SlotOf(piece, SLOT_POSY), posy + 1);
  EXPECT_EQ(piece->GetAlarm(0), 60);
}

TEST_F(VeltriboxTest, PauseAndResumeKeepEverything) {
  ASSERT_TRUE(m_started) << m_startup;
  SetCell(0, 11, 8);
  Frames(3);
  CInstance *board = Board(), *piece = Piece();
  ASSERT_NE(piece, nullptr);
  int boardId = board->i_id, pieceId = piece->i_id;
  double posx = SlotOf(piece, SLOT_POSX), posy = SlotOf(piece, SLOT_POSY);
  int alarm = piece->GetAlarm(0);
  double moment = SlotOf(board, SLOT_GIVEMEAMOMENT);
  std::string shape = Pattern(Game_TruncInt(Game_Slot(piece, SLOT_TETROMINO)));

  Press(XK_space, ' ');
  EXPECT_EQ(Run_CurrentRoomIndex(), 1);
  EXPECT_EQ(Global(GLOBAL_REMEMBER_ROOM), 0);
  EXPECT_EQ(Global(GLOBAL_REMEMBER_PERSISTENT), 0);
  s_drawn.clear();
  Frames(5);
  EXPECT_TRUE(Drew("action_draw_text", "PAUSED"));
  bool centred = false;
  for (const Drawn &d : s_drawn) centred = centred || (d.text == "PAUSED" && d.x == 240 && d.y == 320);
  EXPECT_TRUE(centred);
  EXPECT_FALSE(Drew("draw_text", "VELTRIBOX")); // the game room's instances do not run

  Press(XK_space, ' ');
  EXPECT_EQ(Run_CurrentRoomIndex(), 0);
  ASSERT_NE(Board(), nullptr);
  ASSERT_NE(Piece(), nullptr);
  EXPECT_EQ(Board()->i_id, boardId);
  EXPECT_EQ(Piece()->i_id, pieceId);
  EXPECT_EQ(SlotOf(Piece(), SLOT_POSX), posx);
  EXPECT_EQ(SlotOf(Piece(), SLOT_POSY), posy);
  EXPECT_EQ(Pattern(Game_TruncInt(Game_Slot(Piece(), SLOT_TETROMINO))), shape);
  EXPECT_EQ(Cell(0, 11), 8);
  // The step that pressed space ran in the game room; the one that pressed
  // it again ran in the pause room.
  EXPECT_EQ(Piece()->GetAlarm(0), alarm - 1);
  EXPECT_EQ(SlotOf(Board(), SLOT_GIVEMEAMOMENT), moment);
}

TEST_F(VeltriboxTest, EnterRestartsWithAFreshBoardOnGridZero) {
  ASSERT_TRUE(m_started) << m_startup;
  HoldPiece();
  SetCell(0, 10, 1024);
  SetCell(0, 11, 1024);
  Frame();
  ASSERT_EQ(Global(GLOBAL_VICTORY), 1);
  Press(XK_Return, '\r');
  ASSERT_NE(Board(), nullptr);
  EXPECT_EQ(BoardGrid(), 0);
  EXPECT_EQ(Cell(0, 11), 0);
  EXPECT_EQ(Global(GLOBAL_VICTORY), 0);
  EXPECT_EQ(Global(GLOBAL_GAMEOVER), 0);
  EXPECT_EQ(Score(), 0);
  ASSERT_EQ(LiveOf(1).size(), 1u);
  EXPECT_EQ(SlotOf(Piece(), SLOT_TETROMINO), 1);
  // Only the new board's and the new piece's grids exist.
  int grids = 0;
  for (int i = 0; i < DS_GridTable.count; ++i) grids += DS_GridTable.items[i] != nullptr;
  EXPECT_EQ(grids, 2);
}

TEST_F(VeltriboxTest, EscapeEndsTheGame) {
  ASSERT_TRUE(m_started) << m_startup;
  Press(XK_Escape, 27);
  EXPECT_FALSE(Run_Running);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END);
}

// ---- what the load refuses ----

class VeltriboxLoadTest : public VeltriboxTest {
protected:
  void Adjust(qfarchive::Game &game) override { change(game); }

public:
  static void (*change)(qfarchive::Game &);
};
void (*VeltriboxLoadTest::change)(qfarchive::Game &) = [](qfarchive::Game &) {};

class EventOnTheScriptEntry : public VeltriboxLoadTest {
  void SetUp() override {
    change = [](qfarchive::Game &g) { g.objects[2].events[0].action.codeIndex = 0; };
    VeltriboxLoadTest::SetUp();
  }
};
TEST_F(EventOnTheScriptEntry, IsRefusedAndTheGameDoesNotStart) {
  EXPECT_FALSE(m_started);
  EXPECT_NE(m_startup.find("has code index 0, which has no compiled event code"), std::string::npos) << m_startup;
}

class ScriptOnAnEventEntry : public VeltriboxLoadTest {
  void SetUp() override {
    change = [](qfarchive::Game &g) { g.scripts[0].codeIndex = 4; };
    VeltriboxLoadTest::SetUp();
  }
};
TEST_F(ScriptOnAnEventEntry, IsRefusedAndTheGameDoesNotStart) {
  EXPECT_FALSE(m_started);
  EXPECT_NE(m_startup.find("has code index 4, which has no compiled script"), std::string::npos) << m_startup;
}

class UnboundFunctionReference : public VeltriboxLoadTest {
  void SetUp() override {
    change = [](qfarchive::Game &) {};
    m_saved = g_GameFuncRefs[FN_LOG2].name;
    g_GameFuncRefs[FN_LOG2].name = "log2_of_nothing";
    VeltriboxLoadTest::SetUp();
  }
  void TearDown() override {
    VeltriboxLoadTest::TearDown();
    g_GameFuncRefs[FN_LOG2].name = m_saved;
  }
  const char *m_saved = nullptr;
};
TEST_F(UnboundFunctionReference, IsReportedAndTheGameDoesNotStart) {
  EXPECT_FALSE(m_started);
  EXPECT_NE(m_startup.find("\"log2_of_nothing\" is not available"), std::string::npos) << m_startup;
  EXPECT_EQ(m_startup.find("Entering main loop."), std::string::npos);
}

} // namespace

namespace {

class BoardAwayFromTheOrigin : public VeltriboxLoadTest {
  void SetUp() override {
    change = [](qfarchive::Game &g) {
      g.rooms[0].instances[0].x = 54;
      g.rooms[0].instances[0].y = 108;
    };
    VeltriboxLoadTest::SetUp();
  }
};
TEST_F(BoardAwayFromTheOrigin, PiecesAndDrawingFollowTheBoardsPosition) {
  ASSERT_TRUE(m_started) << m_startup;
  CInstance *piece = Piece();
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->i_x, 54 + 108);
  EXPECT_EQ(piece->i_y, 108);
  EXPECT_EQ(SlotOf(piece, SLOT_POSX), 2);
  EXPECT_EQ(SlotOf(piece, SLOT_POSY), 0);
  Game_Slot(piece, SLOT_POSY) = MakeReal(3);
  s_drawn.clear();
  Frame();
  EXPECT_EQ(piece->i_y, 108 + 3 * 54);
  bool firstLine = false, title = false;
  for (const Drawn &d : s_drawn) {
    firstLine = firstLine || (d.what == "draw_line" && d.x == 54 && d.y == 108 && d.text == "54,756");
    title = title || (d.text == "VELTRIBOX" && d.x == 54 + 513 && d.y == 108 + 27);
  }
  EXPECT_TRUE(firstLine);
  EXPECT_TRUE(title);
}

} // namespace
