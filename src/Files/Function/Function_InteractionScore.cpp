// The highscore built-ins of the interaction family, over the highscore table.
#include "Files/Function/Function_Interaction.h"

#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics.h"
#include "Files/IO/IO.h"
#include "Files/Run/Run.h"

#include <cmath>
#include <cstdio>

namespace {

// lround takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int Rounded(ScriptValue *args, int n) { return static_cast<int>(std::lround(ArgAsReal(args, n))); }

// Null marks a value of another kind, and a string value never gives null. The pointer is borrowed
// from the value, so it must not be freed or kept by the caller.
const char *TextOrNull(const ScriptValue &v) {
  return KindOf(v) == static_cast<int>(KIND_STRING) ? (v.str ? v.str : "") : nullptr;
}

// The old text is freed before the new one is copied, so text must never be the slot's own string.
void ReplaceSetting(char **slot, const char *text) {
  FreeString(*slot);
  *slot = DupString(text);
}

} // namespace

void F_HighscoreShow(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Highscore_Show(Rounded(args, 0));
  IO_Clear();
}

// Highscore_Show receives only the number, so the look has to be stored in HighscoreSettings
// before the call. It stays in force for later shows, and colour1 keeps its earlier value.
void F_HighscoreShowExt(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  HighscoreWindowSettings &s = HighscoreSettings;
  s.background = Rounded(args, 1);
  s.border = ArgAsReal(args, 2) >= 0.5;
  s.colour2 = Rounded(args, 3);
  s.colour3 = Rounded(args, 4);
  ReplaceSetting(&s.fontName, TextOrNull(args[5]));
  s.fontSize = Rounded(args, 6);
  Highscore_Show(Rounded(args, 0));
  IO_Clear();
}

void F_HighscoreSetBackground(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  HighscoreSettings.background = Rounded(args, 0);
}

void F_HighscoreSetBorder(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  HighscoreSettings.border = ArgAsReal(args, 0) >= 0.5;
}

void F_HighscoreSetColors(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  HighscoreSettings.colour1 = Rounded(args, 0);
  HighscoreSettings.colour2 = Rounded(args, 1);
  HighscoreSettings.colour3 = Rounded(args, 2);
}

void F_HighscoreSetFont(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  const char *name = TextOrNull(args[0]);
  // Leaving here keeps name and size in step: a name of the wrong kind changes neither.
  if (name == nullptr) return;
  ReplaceSetting(&HighscoreSettings.fontName, name);
  HighscoreSettings.fontSize = Rounded(args, 1);
  std::printf("Function F_HighscoreSetFont has no implementation.\n\n");
}

void F_HighscoreSetStrings(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  ReplaceSetting(&HighscoreSettings.caption, TextOrNull(args[0]));
  ReplaceSetting(&HighscoreSettings.nobody, TextOrNull(args[1]));
  ReplaceSetting(&HighscoreSettings.escape, TextOrNull(args[2]));
}

void F_HighscoreClear(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) { Highscore_Clear(); }

void F_HighscoreAdd(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Highscore_Add(TextOrNull(args[0]), Rounded(args, 1));
}

void F_HighscoreAddCurrent(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) {
  Highscore_Add("DEFAULT", Run_CurrentScore());
  IO_Clear();
}

void F_HighscoreValue(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, Highscore_Value(Rounded(args, 0)));
}

void F_HighscoreName(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  const char *name = Highscore_Name(Rounded(args, 0));
  // A null name is replaced, so the script gets a string either way.
  SetString(result, name ? name : "");
}

void F_DrawHighscore(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  double x1 = ArgAsReal(args, 0), y1 = ArgAsReal(args, 1), x2 = ArgAsReal(args, 2), y2 = ArgAsReal(args, 3);
  // The row step is a tenth of the box height in whole units. With y1 = 0 and y2 = 205, 20.5
  // rounds to 21, so entry 3 is drawn at y = 42.
  int h = static_cast<int>(std::lround((y2 - y1) / 10.0));
  for (int i = 1; i <= HIGHSCORE_ENTRIES; ++i) {
    float y = static_cast<float>(y1 + (i - 1) * h);
    const char *name = Highscore_Name(i);
    Text_DrawExt(static_cast<float>(x1), y, name ? name : "", -1, -1);
    char score[32];
    std::snprintf(score, sizeof score, "%d", Highscore_Value(i));
    // Taking the measured width off the right edge makes scores end at x2: with x2 = 210 and a
    // width of 30, drawing starts at 180.
    float w = static_cast<float>(Text_GetWidth(score, -1, -1));
    Text_DrawExt(static_cast<float>(x1 + (x2 - x1)) - w, y, score, -1, -1);
  }
}
