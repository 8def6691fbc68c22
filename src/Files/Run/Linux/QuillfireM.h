// The Linux side of the start-up module: the executable's path and the
// hooks that have nothing to do on this platform.
#pragma once

// Absolute path of the running executable, made once ("" when unreadable).
const char *Platform_GetExePath();
void Platform_FreeExePath();

void Platform_EarlyInit();
void Platform_ProcessMessages();
void Platform_ShutdownHook();
void Platform_SplashFrame(int frame);
bool Platform_ShowSplash();
void Platform_Shutdown();
