/*
 * Defines the run-wide state with the values it holds before Run_InitGlobals runs.
 */
#include "Files/Run/Run_Global.h"

RunStateRecord RunState = {};

bool Run_Running = false;
bool Run_StartingUp = false;
bool Run_Paused = false;
bool Run_SpeedSync = true;
int Run_DisplayResetCountdown = 0;
int Run_StepCounter = 0;
bool Run_DrawEvents = true;
char *Run_PendingLoadFile = nullptr;
