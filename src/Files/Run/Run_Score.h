// The highscore table: ten (name, score) pairs, best first, kept in
// "hiscore.dat" in the save area.
#pragma once

#include "Files/Variable/Variable.h"

constexpr int HIGHSCORE_ENTRIES = 10;
constexpr int HIGHSCORE_MAX_NAME = 256;

struct HighscoreEntry {
  char *name; // owned; null: no name
  int score;
};

struct HighscoreWindowSettings {
  int background;
  bool border;
  int colour1, colour2, colour3;
  char *fontName;
  int fontSize;
  char *caption;
  char *nobody; // the name given to cleared entries
  char *escape;
};
extern HighscoreWindowSettings HighscoreSettings;
extern bool HighscoreChanged;

void Highscore_Init();
void Highscore_Clear();
// Entries are numbered 1 to 10; a number outside that range is ignored
// (Set) or answers nothing (null name, score 0).
void Highscore_Set(int i, const char *name, int score);
const char *Highscore_Name(int i);
int Highscore_Value(int i);
void Highscore_Add(const char *name, int score);
// Reads "hiscore.dat"; false (with a message, the table unchanged) for a
// damaged file, false quietly when there is none.
bool Highscore_Load();
// Writes the table when it changed; the previous file stays whole when the
// write fails.
bool Highscore_Save();
void Highscore_Show(int n);
void Highscore_Free();

// The file image of the table, and its reading: for saving and for tests.
// Load: false for a damaged image, with the table left as it was.
bool Highscore_Encode(uint8_t **bytes, int *length);
bool Highscore_Decode(const uint8_t *bytes, int length);
