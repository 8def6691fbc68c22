// How the process came to load the game it loads: launched by another game,
// and the real path of the archive it loaded first. The loader reads both;
// the command line and the player launch set them.
#pragma once

#include "Files/Code/Code.h" // g_IsLaunchedGame

// The real path of the archive the process loaded first, recorded by the
// loader for zng_player_run: the way back names the same file on every later
// cycle, however a relative name would resolve then.
extern char *CurrentGamePath;
