// Score, lives and health actions: values set absolute or relative, their
// tests, the no-more-lives and no-more-health events, the captioned texts,
// the caption settings and the highscore table's box.
#include "test_action_fixture.h"

#include "draw/DrawFixtures.h"

#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_ActionLocal.h"
#include "Files/Function/Function_Interaction.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Score.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <string>
#include <vector>

namespace bttest {
namespace {

constexpr int EVENT_OTHER = 7;
enum Slots { NO_LIVES = 1, NO_HEALTH };

class ActionScore : public ActionTest {
protected:
  void SetUp() override {
    ActionTest::SetUp();
    ASSERT_TRUE(LoadGame(
        {ActionObject("obj_player", {ActionEvent(EVENT_OTHER, 6, NO_LIVES), ActionEvent(EVENT_OTHER, 9, NO_HEALTH)}),
         ActionObject("obj_idle", {})}));
    On(NO_LIVES, [this](CInstance *self, CInstance *) { fired.push_back("lives " + std::to_string(self->i_id)); });
    On(NO_HEALTH, [this](CInstance *self, CInstance *) { fired.push_back("health " + std::to_string(self->i_id)); });
    saved = RunState;
    RunState.captionScore = RunState.captionLives = RunState.captionHealth = nullptr;
    RunState.score = 0;
    RunState.lives = -1;
    RunState.health = 100;
  }
  void TearDown() override {
    for (char *caption : {RunState.captionScore, RunState.captionLives, RunState.captionHealth})
      MemoryManager_Free(caption);
    RunState = saved;
    ActionTest::TearDown();
  }
  std::vector<std::string> fired;
  RunStateRecord saved{};
};

TEST_F(ActionScore, ScoreIsSetAbsoluteOrAddedWhenRelative) {
  Call("action_set_score", {R(10.5)});
  EXPECT_EQ(RunState.score, 10); // halves to even
  RunState.score = 3;
  ActionRelative = true;
  Call("action_set_score", {R(10.5)});
  EXPECT_EQ(RunState.score, 13);
  Call("action_set_score", {R(-20)});
  EXPECT_EQ(RunState.score, -7);
}

TEST_F(ActionScore, TestsCompareByCode) {
  struct Case {
    const char *action;
    double current, value, code, expected;
  } cases[] = {
      {"action_if_score", 99, 100, 1, 1},   {"action_if_score", 99, 100, 2, 0},
      {"action_if_score", 99, 100, 0, 0},   {"action_if_score", 100, 100, 5, 1},
      {"action_if_score", 101, 100, 2, 1},  {"action_if_score", 100, 100.4, 0, 1},
      {"action_if_score", 99, 100, 1.4, 1}, {"action_if_score", 99, 100, 1.6, 0},
      {"action_if_life", 2, 3, 1, 1},       {"action_if_life", 3, 3, 0, 1},
      {"action_if_life", 4, 3, 2, 1},       {"action_if_health", 50, 50.5, 1, 1},
      {"action_if_health", 50.5, 50, 2, 1}, {"action_if_health", 50, 50.4, 0, 0},
  };
  for (const Case &k : cases) {
    RunState.score = static_cast<int>(k.current);
    RunState.lives = static_cast<int>(k.current);
    RunState.health = k.current;
    EXPECT_EQ(Real(k.action, {R(k.value), R(k.code)}), k.expected)
        << k.action << " " << k.current << " vs " << k.value << " code " << k.code;
  }
}

TEST_F(ActionScore, NoMoreLivesFiresOnceWhenLivesRunOut) {
  Spawn(0);
  Spawn(1);
  CInstance *gone = Spawn(0);
  gone->i_deactivated = true;
  struct Step {
    int lives;
    double value;
    bool relative;
    std::vector<std::string> fired;
  } steps[] = {
      {3, 0, false, {"lives 100001"}}, // 3 to 0: every live instance with the event
      {0, 0, false, {}},               // 0 to 0: nothing
      {-1, 0, false, {}},              // the initial -1 to 0: nothing
      {1, -1, true, {"lives 100001"}}, // 1 to 0 by a relative step
      {1, 2, false, {}},
  };
  for (const Step &s : steps) {
    fired.clear();
    RunState.lives = s.lives;
    ActionRelative = s.relative;
    Call("action_set_life", {R(s.value)});
    EXPECT_EQ(fired, s.fired) << s.lives << " then " << s.value;
  }
  EXPECT_EQ(RunState.lives, 2);
}

TEST_F(ActionScore, NoMoreHealthFiresWhenHealthRunsOut) {
  Spawn(0);
  Call("action_set_health", {R(0)});
  EXPECT_EQ(fired, (std::vector<std::string>{"health 100001"}));
  fired.clear();
  Call("action_set_health", {R(-5)});
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(RunState.health, -5);
  RunState.health = 0.25;
  ActionRelative = true;
  Call("action_set_health", {R(-0.25)});
  EXPECT_EQ(fired, (std::vector<std::string>{"health 100001"}));
  // While a room change is pending no event runs.
  fired.clear();
  RunState.health = 10;
  ActionRelative = false;
  RoomChangeCode = 3;
  Call("action_set_health", {R(0)});
  EXPECT_TRUE(fired.empty());
  RoomChangeCode = ROOM_CHANGE_NONE;
}

TEST_F(ActionScore, CaptionedTextIsTheCaptionThenTheNumber) {
  char text[ACTION_CAPTIONED_CAPACITY];
  ActionCaptionedText(text, "ab", 42);
  EXPECT_STREQ(text, "ab42");
  ActionCaptionedText(text, nullptr, 42);
  EXPECT_STREQ(text, "42");
  ActionCaptionedText(text, "", -3);
  EXPECT_STREQ(text, "-3");
  const std::string longCaption(2000, 'x');
  ActionCaptionedText(text, longCaption.c_str(), 42);
  EXPECT_EQ(std::string(text), std::string(1023, 'x'));
}

TEST_F(ActionScore, CaptionSettingsShowOnlyForOne) {
  Call("action_set_caption", {R(1), S("Score: "), R(0), S("Lives: "), R(2), R(7)});
  EXPECT_TRUE(RunState.showScoreSet);
  EXPECT_TRUE(RunState.showScore);
  EXPECT_FALSE(RunState.showLives);
  EXPECT_FALSE(RunState.showHealth); // 2 is not 1
  EXPECT_STREQ(RunState.captionScore, "Score: ");
  EXPECT_STREQ(RunState.captionLives, "Lives: ");
  EXPECT_STREQ(RunState.captionHealth, "7"); // a number is its text
  Call("action_set_caption", {R(0.6), Val(MakeString(nullptr)), R(1.4), S(""), R(0.5), S("H")});
  EXPECT_TRUE(RunState.showScore);
  EXPECT_TRUE(RunState.showLives);
  EXPECT_FALSE(RunState.showHealth); // 0.5 rounds to 0
  EXPECT_EQ(RunState.captionScore, nullptr);
  EXPECT_STREQ(RunState.captionLives, "");
  EXPECT_STREQ(RunState.captionHealth, "H");
}

// The glyph quads of the texts drawn, each as its left, top and right edges.
struct Quad {
  float left, top, right;
};
std::vector<Quad> *g_Quads = nullptr;

TEST_F(ActionScore, HighscoreTableIsDrawnInABoxCentredInTheRoom) {
  m_room->SetWidth(640);
  m_room->SetHeight(480);
  // The real text drawing in a font of 6-pixel glyphs, its quads caught at the font's callback table.
  Font_Install(); // the text layout finds its fonts in the table
  Font_Init();
  drawtest::FontImage font = drawtest::BuildFontImage({drawtest::FixedFont()});
  ASSERT_TRUE(Font_Load(font.image.data() + font.chunkAt, font.chunkSize, font.image.data(),
                        static_cast<uint32_t>(font.image.size())));
  Text_ResetState();
  Text_SetFont(0);
  Text_ResolveCurrentFont();
  std::vector<Quad> quads;
  g_Quads = &quads;
  g_FontRenderHooks = {};
  g_FontRenderHooks.emitQuad = [](int, const float px[4], const float py[4], float, float, float, float, uint32_t) {
    Quad q = {px[0], py[0], px[0]};
    for (int i = 1; i < 4; ++i) {
      q.left = std::min(q.left, px[i]);
      q.top = std::min(q.top, py[i]);
      q.right = std::max(q.right, px[i]);
    }
    g_Quads->push_back(q);
    return true;
  };
  g_FontRenderHooks.texelSize = [](int, float *tw, float *th) {
    *tw = *th = 1.0f / 256;
    return true;
  };
  Highscore_Init(); // ten entries "<nobody>" of score 0
  Call("action_highscore_show", {R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0)});
  const float scoreWidth = static_cast<float>(Text_GetWidth("0", -1, -1));
  g_FontRenderHooks = {};
  g_Quads = nullptr;
  Text_ResetState();
  Font_Shutdown();
  // The box is 200 x 200 about the room's centre: ten rows 20 apart from
  // (220, 140), each a name from the left edge and its score ending at the
  // right edge (the glyph quads lie half a pixel up and left, on the pixel
  // centres). The score "0" is one glyph, the row's last.
  auto row = [&](float top, float *first, float *last) {
    *first = 1e9f;
    *last = -1e9f;
    for (const Quad &q : quads) {
      if (q.top != top) continue;
      *first = std::min(*first, q.left);
      *last = std::max(*last, q.left);
    }
  };
  ASSERT_GT(scoreWidth, 0.0f);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    float first, last;
    row(139.5f + 20.0f * static_cast<float>(i), &first, &last);
    EXPECT_EQ(first, 219.5f);
    EXPECT_EQ(last, 419.5f - scoreWidth);
  }
  float first, last;
  row(339.5f, &first, &last);
  EXPECT_GT(first, last) << "nothing below the tenth row";
}

TEST_F(ActionScore, HighscoreClearEmptiesTheTable) {
  Highscore_Init();
  Highscore_Set(1, "ann", 500);
  Call("action_highscore_clear");
  EXPECT_EQ(Highscore_Value(1), 0);
  EXPECT_STREQ(Highscore_Name(1), "<nobody>");
}

} // namespace
} // namespace bttest
