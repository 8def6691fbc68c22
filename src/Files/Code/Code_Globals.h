// Process-wide switches of the script engine, fixed at start-up or load.
#pragma once

extern bool g_CompiledBuild;      // the compiled game serves every code index
extern bool g_ArchiveHasBytecode; // the archive carries a "CODE" chunk
extern bool g_UseVM;              // cleared by "-oldexec"
extern bool g_VMTrace;            // "-trace" or "Trace" in "options.ini"
extern bool g_SilentErrors;       // the remote debugger evaluates a watch
