#include "Files/Run/Linux/Run_PlatformM.h"

void Platform_ProcessMessages() {}
void Platform_ShutdownHook() {}
