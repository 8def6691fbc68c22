/*
 * Sets the script engine's switches to their defaults.
 */
#include "Files/Code/Code_Globals.h"

bool g_CompiledBuild = true;
bool g_ArchiveHasBytecode = false;
// While true, RunUnit hands units to Code_Execute.
bool g_UseVM = true;
bool g_VMTrace = false;
bool g_SilentErrors = false;
