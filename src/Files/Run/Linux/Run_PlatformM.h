// The Linux side of the run: the executable's path and the hooks that have
// nothing to do on this platform, called by the loop, the start-up and the
// services.
#pragma once

#include "Platform/Linux/ExePath.h"

void Platform_ProcessMessages();
void Platform_ShutdownHook();
// The start-up's platform steps: before anything else, the splash screen
// (none here), and the shutdown step that ends the async list and HTTP.
void Platform_EarlyInit();
void Platform_SplashFrame(int frame);
bool Platform_ShowSplash();
void Platform_Shutdown();
