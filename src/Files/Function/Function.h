// The public header of Function/, the one header other folders include: what the
// start-up asks of the built-in families (their registration, their joins
// and their ends) and the entries compiled game code calls without the
// registry. The rest of a family is its own header's.
#pragma once

class CInstance;
struct ScriptValue;

// ---- Registration ----
// Each registers its family's names in their fixed order; the start-up calls
// them in the order of the families, which gives every name its index.
void InitGameFunctions();
// The whole value family (numbers, random, kinds, arrays, conversions,
// strings, geometry).
void InitMathFunctions();
void InitGraphicsFunctions();
void InitActionFunctions();
// After emptying the binary and text file tables.
void InitFileFunctions();
// The names of format 800 and later, or the older layout's for game data of
// an earlier format.
void InitResourceFunctions();
void InitInteractionFunctions();
void Function_D3D_Init();
void InitParticleFunctions();
void InitMiscFunctions();
void InitDataStructureFunctions();
void InitSoundFunctions();
void InitPhysicsFunctions();
void InitGamepadFunctions();
void Function_Shader_Init();
void Function_VertexFormat_Init();
// Starts the Steam layer first.
void InitSteamFunctions();
// Prints "InitPushFunctions..." first.
void InitPushFunctions();
// The in-app purchase family first, then the platform family.
void InitZunoFunctions();
// The win8 family of another platform.
void InitWin8Functions();

// ---- Joins and ends ----
// Each fills the hooks of the layers below that its family answers.
void Game_Install();
void ResourceFunctions_Install();
// The d3d, vertex format and vertex buffer families.
void D3DFunctions_Install();
// The push and win8 families and the push delivery.
void PushFunctions_Install();
void IAPFunctions_Install();
void ZunoFunctions_Install();
// First step of the shutdown: writes the achievement post cache file.
void ZunoFunctions_Shutdown();
// At shutdown: every binary file closed (a written one reaches the disk),
// the pending asynchronous requests dropped, the legacy file closed and the
// current ini written as ini_close would write it.
void FileBin_CloseAll();

// ---- Entries of compiled game code ----
// The action library's: the relative flag they honour belongs to the event
// machinery.
void SetActionRelative(int flag);
void Action_Move(CInstance *instance, const char *directions, float speed);
void Action_SetGravity(CInstance *instance, float direction, float amount);
void Action_MovePoint(CInstance *instance, float x, float y, float speed);
void Action_ReverseXDir(CInstance *instance);
void Action_ReverseYDir(CInstance *instance);
void Action_SetPath(CInstance *instance, int path, float speed, int endAction, bool absolute);
void Action_LinearStep(CInstance *instance, float x, float y, float speed, bool all);
void Action_CreateObject(CInstance *self, int object, float x, float y);
void Action_CreateObjectMotion(CInstance *self, int object, float x, float y, float speed, float direction);
void Action_KillObject(CInstance *instance);
void Action_ChangeObject(CInstance *instance, int object, bool performEvents);
void Action_SetAlarm(CInstance *instance, int steps, int alarm);
void Action_PlaySound(int sound, bool loop);
void Action_StopSound(int sound);
void Action_NextRoom();
void Action_EndGame();
void Action_RestartGame();
void Action_Fullscreen(int mode);
bool Action_IfNumber(int object, double number, int code);
bool Action_CompareValues(const ScriptValue &a, const ScriptValue &b, int code);

// The game family's: non-zero when the designator names something live: -1
// self, -2 other, any other designator is counted by Command_InstanceNumber.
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

// choose: frees result's payload and stores a copy of one of the argc (at
// least 1) values.
void Math_Choose(ScriptValue &result, int argc, ScriptValue **args);

// The graphics family's. draw_self for the instance; a sprite index that
// names no sprite is reported.
void Draw_Self(CInstance *instance);
// A negative subimage is the instance's image_index truncated; a sprite that
// does not exist draws nothing.
void Draw_SpriteExt(CInstance *instance, int sprite, int subimage, float x, float y, float xscale, float yscale,
                    float angle, int colour, float alpha);
void DrawSetFontFast(int font);
void DrawSetHAlignFast(int value);
void DrawSetVAlignFast(int value);
void DrawTextFast(float x, float y, const char *text);
void DrawTextTransformedFast(float x, float y, const char *text, float xscale, float yscale, float angle);
void DrawTextColourFast(float x, float y, const char *text, int c1, int c2, int c3, int c4, float alpha);
void DrawTextTransformedColourFast(float x, float y, const char *text, float xscale, float yscale, float angle,
                                   int c1, int c2, int c3, int c4, float alpha);
void DrawTextExtColourFast(float x, float y, const char *text, int separation, int width, int c1, int c2, int c3,
                           int c4, float alpha);
void DrawTextExtTransformedColourFast(float x, float y, const char *text, int separation, int width, float xscale,
                                      float yscale, float angle, int c1, int c2, int c3, int c4, float alpha);
int MakeColourFast(int red, int green, int blue);
void DrawSetBlendModeFast(int mode);

// The ds family's grids.
int DS_GridCreate(int width, int height);
void GridSetFast(int handle, int x, int y, const ScriptValue *value);
// The cell itself, read in place; valid until the grid changes size.
ScriptValue *GridGetFast(int handle, int x, int y);
