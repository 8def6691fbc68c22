// The Linux side of the run: the executable's path and the hooks that have
// nothing to do on this platform, called by the loop, the start-up and the
// services.
#pragma once

#include "Platform/Linux/ExePath.h"

void Platform_ProcessMessages();
void Platform_ShutdownHook();
