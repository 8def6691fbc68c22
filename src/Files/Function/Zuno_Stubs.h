// What the platform family's stubs give the rest of the platform family, and
// the release-mode switch of qfl_release_mode.
#pragma once

// The loader's record of the archive it read first, the game zng_player_run
// comes back to: kept once, as the file's real path.
void Zuno_RecordCurrentGamePath(const char *path);

// qfl_release_mode: stores the flag and binds ds_grid_set, ds_grid_get and the
// vertex writers to their bounds-checking forms (true) or unguarded ones.
void SetReleaseMode(bool checks);
extern bool Run_ReleaseChecks;
