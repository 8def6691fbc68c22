// The constant table: words of QFL code that name values (self, c_red,
// vk_left ...). Built-in constants come first, then the platform family's,
// then at preparation the extension packages' and the game's own; a look-up
// searches from the newest entry, so later definitions hide earlier ones.
// Asset names are asked before the table.
#pragma once

#include "Files/Variable/Variable.h"

class CInstance;

extern char **g_ConstNames;
extern ScriptValue *g_ConstValues;
extern int g_ConstCount;

void Code_Constant_Add(const char *name, const ScriptValue *value);
void Code_Constant_AddReal(const char *name, double value);
bool Code_Constant_IsIdentifier(const char *text);
// Defines a game or extension constant. The value text gives the value: a
// number ("12", "-0.5", "$FF") or a quoted string; anything else is an
// expression, evaluated by the compiler once it is installed (real 0 until
// then, or when it does not compile or run).
bool Code_Constant_Define(const char *name, const char *valueText);
// Defines the game's constants of the options chunk, in chunk order; false at
// the first that fails.
bool Code_Constant_Prepare();
bool Code_Constant_DefineList(int count, char *const *names, char *const *values);
bool Code_Constant_Lookup(const char *name, ScriptValue *value);
ScriptValue *Code_Constant_FindNoCase(const char *name);
void Code_Constant_RegisterBuiltins();
void Code_Constant_Free();

// Keeps external library calls out of the run while set ("-steam", header
// flag 0x1000, a launched game): dll_cdecl and dll_stdcall are then left out
// of the constants, and the external-call built-ins out of the registry.
// Settled when the extensions are prepared.
extern bool ExternalCallsLocked;
// Adds dll_cdecl and dll_stdcall when they are missing, or takes them out, as
// the lock on external calls is settled.
void Code_Constant_SetExternalCallConstants(bool present);

// --- what the constants need from above ----------------------------------------
// Asset look-ups asked by Code_Constant_Lookup, in this order.
enum ConstantAssetKind {
  CONST_ASSET_OBJECT,
  CONST_ASSET_SPRITE,
  CONST_ASSET_SOUND,
  CONST_ASSET_AUDIO,
  CONST_ASSET_BACKGROUND,
  CONST_ASSET_PATH,
  CONST_ASSET_FONT,
  CONST_ASSET_TIMELINE,
  CONST_ASSET_SCRIPT,
  CONST_ASSET_ROOM,
  CONST_ASSET_SHADER,
  CONST_ASSET_KINDS
};
struct ConstantSourceHooks {
  // The game constants of the options chunk (names and value strings); false
  // when there are none. Filled by the loader.
  bool (*gameConstants)(int *count, char *const **names, char *const **values);
  // The platform family's constants, added after the built-in ones.
  void (*platformConstants)();
  // The index of the asset of that exact name, or -1; each table fills its
  // own.
  int (*findAsset[CONST_ASSET_KINDS])(const char *name);
  // Calls run with a fresh instance of no object, in no list, which a
  // constant's expression runs on as self and other, and gives run's result.
  // Filled by the objects; while it is missing no expression is evaluated.
  bool (*onBlankInstance)(bool (*run)(CInstance *instance, void *context), void *context);
};
extern ConstantSourceHooks g_ConstantSourceHooks;
