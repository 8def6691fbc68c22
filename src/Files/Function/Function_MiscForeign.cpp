// The functions behind the misc family's names that other modules carry.
// One row per name; a module adds its rows here and the misc family finds
// them by name when it registers.
#include "Files/Function/Function_Misc.h"

#include "Files/Function/Linux/Zuno_FunctionsM.h"

#include <cstring>

namespace {

struct ForeignRow {
  const char *name;
  BuiltinFunction function;
};

const ForeignRow kForeignRows[] = {
    {"window_handle", F_WindowHandle},
    {"window_device", F_WindowDevice},
    {"set_program_priority", F_SetProgramPriority},
    {"set_application_title", F_SetApplicationTitle},
    {"clipboard_has_text", F_ClipboardHasText},
    {"clipboard_set_text", F_ClipboardSetText},
    {"clipboard_get_text", F_ClipboardGetText},
    // External library calls.
    {"external_define", F_ExternalDefine},
    {"external_call", F_ExternalCall},
    {"external_free", F_ExternalFree},
    {"external_define0", F_ExternalDefine0},
    {"external_call0", F_ExternalCall0},
    {"external_define1", F_ExternalDefine1},
    {"external_call1", F_ExternalCall1},
    {"external_define2", F_ExternalDefine2},
    {"external_call2", F_ExternalCall2},
    {"external_define3", F_ExternalDefine3},
    {"external_call3", F_ExternalCall3},
    {"external_define4", F_ExternalDefine4},
    {"external_call4", F_ExternalCall4},
    {"external_define5", F_ExternalDefine5},
    {"external_call5", F_ExternalCall5},
    {"external_define6", F_ExternalDefine6},
    {"external_call6", F_ExternalCall6},
    {"external_define7", F_ExternalDefine7},
    {"external_call7", F_ExternalCall7},
    {"external_define8", F_ExternalDefine8},
    {"external_call8", F_ExternalCall8},
};

} // namespace

BuiltinFunction MiscForeign_Find(const char *name) {
  if (name == nullptr) return nullptr;
  for (const ForeignRow &row : kForeignRows)
    if (std::strcmp(row.name, name) == 0) return row.function;
  return nullptr;
}

