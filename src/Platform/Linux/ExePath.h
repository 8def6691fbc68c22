// The running executable's path, read once from the process's own link.
#pragma once

// Absolute path of the running executable, made once ("" when unreadable).
const char *Platform_GetExePath();
void Platform_FreeExePath();
