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
};

} // namespace

BuiltinFunction MiscForeign_Find(const char *name) {
  if (name == nullptr) return nullptr;
  for (const ForeignRow &row : kForeignRows) {
    if (std::strcmp(row.name, name) == 0) return row.function;
  }
  return nullptr;
}
