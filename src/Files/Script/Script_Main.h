// The script table: one CScript per script index, from the "SCPT" chunk.
#pragma once

#include "Files/Script/Script_Class.h"

#include <cstdint>

extern CScript **g_Scripts;
extern char **g_ScriptNames;
extern int g_ScriptCount;
extern int g_ScriptCapacity;

bool Script_Load(const uint8_t *data, uint32_t size, uint8_t *image);
// The stream form of the whole table (versions 400 and 800). False, with
// the table left empty, for any other version or a damaged stream.
bool Script_LoadFromStream(CMemoryStream *stream);
void Script_Clear();
void Script_FreeAll();
void Script_Shutdown();
bool Script_Prepare();
// Hands the loader the script chunk: its reader, the table cleared before a
// load and the scripts compiled after it.
void Script_InstallChunk();
bool Script_Exists(int index);
const char *Script_GetName(int index);
int Script_Find(const char *name);
CScript *Script_Data(int index);

struct ScriptValue;
class CInstance;
// The arguments of a script call: `count` values from `values` on.
struct ScriptArgumentList {
  int count;
  ScriptValue *values;
};
// Runs script `index` with `count` (at most 16) arguments; false when there
// is no such script or its code failed.
bool Script_Execute(int index, CInstance *self, CInstance *other, int count, ScriptValue *result,
                    const ScriptArgumentList *arguments);
// What script calls of the bytecode machine need of the table.
bool Script_Lookup(int index, struct VMScriptInfo *info);
// Joins the script table to the tree interpreter's script calls and to the
// time-line moments that hold a script.
void Script_Install();
// A time-line moment that holds a script runs it without arguments.
void TimelineScriptCall(int scriptIndex, CInstance *self, CInstance *other);
