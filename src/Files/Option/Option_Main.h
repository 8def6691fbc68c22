// The game options of the archive's "OPTN" chunk and the game constants.
#pragma once

#include <cstdint>

struct GameOptions {
  bool fullScreen;
  bool showCursor;
  uint32_t windowColour;
  bool resetDisplay;
  bool everyErrorFatal;
  bool uninitialisedVariables;
  int32_t versionMajor, versionMinor; // not reset by the defaults
  int32_t constantCount;
  char **constantNames;
  char **constantValues;
  // Read and kept; nothing in this runtime reads them.
  bool yesNo[36];     // by old word
  uint32_t value[36]; // by old word
  const uint8_t *word26Address;
  bool newLayoutFlag24, newLayoutFlag25;
};

extern GameOptions g_Options;
extern bool g_InAWindow; // "-inawindow"

void Options_Defaults();
bool Options_Load(const uint8_t *data, uint32_t size, uint8_t *image);
// Hands the loader the options chunk: its reader, and the defaults set before a load.
void Options_InstallChunk();
void Options_FreeConstants();
