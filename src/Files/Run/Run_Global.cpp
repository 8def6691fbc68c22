#include "Files/Run/Run_Global.h"

int RoomChangeCode = ROOM_CHANGE_NONE;
bool g_IsLaunchedGame = false;
bool g_ErrorDialogsEnabled = true;
bool g_HeadlessRun = false;
CurrentEventState CurrentEvent = {0, 0, 0, 0};
RunStateRecord RunState = {};

bool Run_Running = false;
bool Run_StartingUp = false;
bool Run_Paused = false;
bool Run_SpeedSync = true;
int Run_DisplayResetCountdown = 0;
CRoom *Run_CurrentRoom = nullptr;
int Run_StepCounter = 0;
bool Run_DrawEvents = true;
char *Run_PendingLoadFile = nullptr;

void Run_SetCurrentRoom(CRoom *room) { Run_CurrentRoom = room; }
