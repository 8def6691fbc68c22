#include "Files/Run/Run_Global.h"

int RoomChangeCode = ROOM_CHANGE_NONE;
bool g_IsLaunchedGame = false;
bool g_ErrorDialogsEnabled = true;
bool g_HeadlessRun = false;
CurrentEventState CurrentEvent = {0, 0, 0, -1};
RunStateRecord RunState = {};
