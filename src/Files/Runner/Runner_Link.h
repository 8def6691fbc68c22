// The link record of the compiled game: what the loader takes from the
// native code that is linked with the runtime.
#pragma once

#include <cstdint>

class CInstance;

struct CompiledVarRef {
  const char *name;
  int32_t id;
};

struct CompiledFuncRef {
  const char *name;
  int32_t index;
};

struct CompiledCodeEntry; // the code table's entry, defined by the code units

struct CompiledGameLink {
  const uint8_t *embeddedArchive; // none in this program
  uint32_t embeddedLength;
  int32_t globalSlots;
  int32_t instanceSlots;
  int32_t codeEntryCount;
  CompiledVarRef *varRefs;   // ended by an entry with a null name
  CompiledFuncRef *funcRefs; // ended by an entry with a null name
  CompiledCodeEntry *codeTable;
};

// Filled by the compiled game; without it the link record stays empty.
extern void (*g_CompiledGameLinkInitHook)(CompiledGameLink *link);

extern CompiledGameLink *g_CompiledGameLink;

// Load-time checks of the compiled game (null: nothing to check). The first
// answers whether a code index that the archive gives a script (script true)
// or an event or creation code names an entry with native code of that kind;
// the second, run after binding, whether every function reference bound. Each
// reports what it refuses.
extern bool (*g_CompiledCodeIndexCheckHook)(int codeIndex, bool script, const char *owner);
extern bool (*g_CompiledFunctionRefsCheckHook)();
