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

extern CompiledGameLink *g_CompiledGameLink;

// What the loader asks of the compiled game, which stands at the top and
// joins its code when it is linked in (all null without it: the link record
// stays empty and nothing is checked).
// - linkInit fills the link record;
// - codeIndexCheck answers whether a code index that the archive gives a
//   script (script true) or an event or creation code names an entry with
//   native code of that kind;
// - functionRefsCheck, run after binding, answers whether every function
//   reference bound.
// Each check reports what it refuses.
struct CompiledGameHooks {
  void (*linkInit)(CompiledGameLink *link);
  bool (*codeIndexCheck)(int codeIndex, bool script, const char *owner);
  bool (*functionRefsCheck)();
};
extern CompiledGameHooks g_CompiledGameHooks;
