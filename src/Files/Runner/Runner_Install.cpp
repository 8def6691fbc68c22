// What the loader's header supplies to the layers below it: the save
// folder's name and the header's values that built-in variables read. The
// options and the resource tables hand theirs on from their own chunk
// installs.
#include "Files/IO/IO.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Variable/Variable.h"

namespace {

const char *ProjectName() { return g_ProjectName; }

} // namespace

void Runner_Install() {
  // A stand-in name already in place (a test's save area) is kept.
  if (g_GameProjectNameHook == nullptr) g_GameProjectNameHook = ProjectName;

  BuiltinVariableHooks &v = g_BuiltinVariableHooks;
  v.debugBuild = [] { return !g_BuiltWithoutDebug; };
  v.gameId = [] { return static_cast<int>(g_GameId); };
  v.displayName = [] { return static_cast<const char *>(g_DisplayName); };
  v.projectName = [] { return static_cast<const char *>(g_ProjectName); };
}
