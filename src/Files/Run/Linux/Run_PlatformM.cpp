#include "Files/Run/Linux/Run_PlatformM.h"

#include "Files/IO/IO.h"

void Platform_ProcessMessages() {}
void Platform_ShutdownHook() {}
void Platform_EarlyInit() {}
void Platform_SplashFrame(int) {}
bool Platform_ShowSplash() { return false; }

// Whatever the async list still holds goes before libcurl does.
void Platform_Shutdown() {
  Async_Shutdown();
  HTTP_Shutdown();
}
