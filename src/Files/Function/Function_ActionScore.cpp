// Score, lives and health actions: setting and testing the run values,
// drawing them as text, images or a bar, the no-more-lives and
// no-more-health events, the caption settings and the highscore table.
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_ActionLocal.h"
#include "Files/Function/Function_Interaction.h"

#include "Files/Base/Common.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cstdio>

namespace {

// Rounded code 1: smaller than the value; 2: larger; anything else: equal.
template <typename T> bool Compare(T current, T value, int code) {
  if (code == 1) return current < value;
  if (code == 2) return current > value;
  // A missing code reads as 0 and so tests for equality. For health, which is compared as a
  // double, the match is exact: 99.5 does not equal 100.
  return current == value;
}

void SetTest(ScriptValue &result, bool passed) { SetReal(result, passed ? 1.0 : 0.0); }

void DrawCaptioned(CInstance *self, const ScriptValue *args, int argc, int number) {
  // The caption object must outlive the formatting below, because it may own the buffer its text
  // pointer refers to. With caption "Score: " and number 50, the text drawn is "Score: 50".
  ActionTextArg caption(args, argc, 2);
  char text[ACTION_CAPTIONED_CAPACITY];
  ActionCaptionedText(text, caption.Get(), number);
  Text_DrawExt(ActionRelX(self, ActionArg(args, argc, 0)), ActionRelY(self, ActionArg(args, argc, 1)), text, -1, -1);
}

// The health bar's colours by choice: the back, then the bar at its
// minimum, middle and maximum. Past the table everything is black.
struct HealthColours {
  uint32_t back, low, middle, high;
};
// Indexed by bar code minus 2, since codes 0 and 1 are the blends handled in the lookup. The 16
// entries serve codes 2 to 17.
constexpr uint32_t kBarColours[] = {0x0,      0x808080, 0xC0C0C0, 0xFFFFFF, 0x80,   0x8000,   0x8080,   0x800000,
                                    0x800080, 0x808000, 0xFF,     0xFF00,   0xFFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
// Indexed directly by the back code, 0 to 17. Entries 1 to 16 repeat the bar table one code lower:
// back code 4 and bar code 5 both give 0xFFFFFF. Keep the two tables in step when changing a
// colour.
constexpr uint32_t kBackColours[] = {0x0,    0x0,    0x808080, 0xC0C0C0, 0xFFFFFF, 0x80,
                                     0x8000, 0x8080, 0x800000, 0x800080, 0x808000, 0xFF,
                                     0xFF00, 0xFFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x0};

HealthColours LookUpHealthColours(int back, int bar) {
  // Starting from zeros is what makes unknown codes black, as no branch below handles them.
  HealthColours c{0, 0, 0, 0};
  constexpr int backCount = static_cast<int>(sizeof kBackColours / sizeof kBackColours[0]);
  if (back >= 0 && back < backCount) c.back = kBackColours[back];
  if (bar == 0) {
    c.low = 0xFF;
    c.middle = 0xFFFF;
    c.high = 0xFF00;
  } else if (bar == 1) {
    c.low = 0x0;
    c.middle = 0x808080;
    c.high = 0xFFFFFF;
  } else if (bar >= 2 && bar < 2 + static_cast<int>(sizeof kBarColours / sizeof kBarColours[0])) {
    // A plain colour fills all three stops, so the bar looks the same at any health. Code 3 reads
    // entry 1, 0x808080.
    c.low = c.middle = c.high = kBarColours[bar - 2];
  }
  return c;
}

// An owned copy of the text, or none; the previous caption is released.
void SetCaptionText(char *&caption, const ScriptValue *args, int argc, int n) {
  // The new text is fetched before the old caption is released. The duplicate is needed because
  // the run state keeps the caption after this local object is gone.
  ActionTextArg text(args, argc, n);
  FreeString(caption);
  caption = DupString(text.Get());
}

} // namespace

void ActionCaptionedText(char (&text)[ACTION_CAPTIONED_CAPACITY], const char *caption, int number) {
  // The size works because the parameter is a reference to the whole array; a plain pointer would
  // give the pointer's size. A caption of 1023 characters or more leaves no room for the number.
  // Percent signs in the caption print as they are.
  std::snprintf(text, sizeof text, "%s%d", caption != nullptr ? caption : "", number);
}

ACTION_BUILTIN(F_ActionSetScore) {
  const int value = ActionRound(args, argc, 0);
  // Unlike lives and health, a score change raises no event, whatever value it reaches.
  RunState.score = ActionRelative ? RunState.score + value : value;
}

ACTION_BUILTIN(F_ActionIfScore) {
  SetTest(result, Compare(RunState.score, ActionRound(args, argc, 0), ActionRound(args, argc, 1)));
}

ACTION_BUILTIN(F_ActionDrawScore) { DrawCaptioned(self, args, argc, RunState.score); }

// The table in a 200 by 200 box centred in the room, drawn by draw_highscore.
ACTION_BUILTIN(F_ActionHighscoreShow) {
  CRoom *room = Room_Current();
  const int w = room != nullptr ? room->GetWidth() : 0, h = room != nullptr ? room->GetHeight() : 0;
  // The halves are integer divisions, so a room 641 wide gives 320 - 100 = 220. With no room the
  // size counts as 0 and the box runs from -100 to 100.
  const double x1 = (w / 2) - 100, y1 = (h / 2) - 100;
  ScriptValue box[4];
  for (ScriptValue &v : box) v = ScriptValue{};
  SetReal(box[0], x1);
  SetReal(box[1], y1);
  SetReal(box[2], x1 + 200);
  SetReal(box[3], y1 + 200);
  // The drawing routine is itself a built-in, so the corners travel as four script values, in the
  // order left, top, right, bottom.
  F_DrawHighscore(result, self, other, 4, box);
}

ACTION_BUILTIN(F_ActionHighscoreClear) { Highscore_Clear(); }

ACTION_BUILTIN(F_ActionSetLife) {
  const int old = RunState.lives, value = ActionRound(args, argc, 0);
  RunState.lives = ActionRelative ? old + value : value;
  // The event fires on the crossing only: 3 to 0 raises it, 0 to -1 does not. The new count is
  // stored first, so handlers see it and can raise it again.
  if (old >= 1 && RunState.lives <= 0) PerformEventAll(EVENT_OTHER, EVENT_OTHER_NO_MORE_LIVES);
}

ACTION_BUILTIN(F_ActionIfLife) {
  SetTest(result, Compare(RunState.lives, ActionRound(args, argc, 0), ActionRound(args, argc, 1)));
}

ACTION_BUILTIN(F_ActionDrawLife) { DrawCaptioned(self, args, argc, RunState.lives); }

ACTION_BUILTIN(F_ActionDrawLifeImages) {
  CSprite *sprite = Sprite_Data(ActionRound(args, argc, 2));
  if (sprite == nullptr) return;
  const float w = static_cast<float>(sprite->GetWidth());
  const float x = ActionRelX(self, ActionArg(args, argc, 0)), y = ActionRelY(self, ActionArg(args, argc, 1));
  // Images are laid side by side from the start point. With x 10, width 16 and 3 lives, they stand
  // at 10, 26 and 42. Zero or negative lives draw nothing.
  for (int i = 0; i < RunState.lives; ++i)
    sprite->Draw(0, x + w * static_cast<float>(i), y, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
}

ACTION_BUILTIN(F_ActionSetHealth) {
  const double old = RunState.health, value = ActionArg(args, argc, 0);
  RunState.health = ActionRelative ? old + value : value;
  // Health is not rounded, so falling to 0.4 raises nothing, while reaching 0 from above does. As
  // with lives, the value is stored before the event runs.
  if (old > 0.0 && RunState.health <= 0.0) PerformEventAll(EVENT_OTHER, EVENT_OTHER_NO_MORE_HEALTH);
}

ACTION_BUILTIN(F_ActionIfHealth) {
  // The value is read unrounded to match the double it is compared with. Just the comparison code
  // is rounded.
  SetTest(result, Compare(RunState.health, ActionArg(args, argc, 0), ActionRound(args, argc, 1)));
}

ACTION_BUILTIN(F_ActionDrawHealth) {
  const HealthColours c = LookUpHealthColours(ActionRound(args, argc, 4), ActionRound(args, argc, 5));
  // Both corners get the relative offset, so the bar keeps its size when it follows an instance.
  // Argument 4 serves twice, as the back colour code and as a flag, which is off for code 0.
  Draw_Healthbar(ActionRelX(self, ActionArg(args, argc, 0)), ActionRelY(self, ActionArg(args, argc, 1)),
                 ActionRelX(self, ActionArg(args, argc, 2)), ActionRelY(self, ActionArg(args, argc, 3)),
                 static_cast<float>(RunState.health), c.back, c.low, c.middle, c.high, 0, ActionFlag(args, argc, 4),
                 true);
}

ACTION_BUILTIN(F_ActionSetCaption) {
  // Flags and captions alternate in the arguments: flags at 0, 2 and 4, captions at 1, 3 and 5. A
  // flag is on only for a rounded 1, so 2 turns it off.
  RunState.showScoreSet = true;
  RunState.showScore = ActionRound(args, argc, 0) == 1;
  RunState.showLives = ActionRound(args, argc, 2) == 1;
  RunState.showHealth = ActionRound(args, argc, 4) == 1;
  // Captions are replaced even when their flag is off, and a missing argument drops the previous
  // text.
  SetCaptionText(RunState.captionScore, args, argc, 1);
  SetCaptionText(RunState.captionLives, args, argc, 3);
  SetCaptionText(RunState.captionHealth, args, argc, 5);
}
