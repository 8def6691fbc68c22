// What the platform family's stubs give the rest of the platform family.
#pragma once

// The loader's record of the archive it read first, the game zng_player_run
// comes back to: kept once, as the file's real path.
void Zuno_RecordCurrentGamePath(const char *path);
