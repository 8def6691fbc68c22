// The game family: the built-ins that find, count, create, change, move, test
// and destroy instances, change rooms and end the game, and the native entries
// compiled game code calls without the registry. They are thin layers over
// the run commands (Run_Command): the instance store, the room order and the
// pending room change belong to the game loop.
#pragma once

class CInstance;

// Registers the family in its fixed order (the geometric predicates last).
void InitGameFunctions();
// Fills the start-up hook of the family and the loader's game-end seam.
void Game_Install();

// ---- Native entries ----
// Non-zero when the designator names something live: -1 self, -2 other, any
// other designator is counted by Command_InstanceNumber.
int Instance_Exists(CInstance *self, CInstance *other, int designator);
// The new instance's id (its Create event has run), -1 for a missing object.
int Instance_Create(float x, float y, int object);
void Instance_Destroy(CInstance *instance);
void Instance_Change(CInstance *instance, int object, bool performEvents);

void Game_End();
void Game_Restart();
void Room_Restart();
void Room_GotoPrevious();
void Room_GotoNext();

bool Place_Free(CInstance *instance, float x, float y);
void Move_Snap(CInstance *instance, float hsnap, float vsnap);
void Motion_Set(CInstance *instance, float direction, float speed);
