// The public header of Run/, the one header other folders include: the game loop: its
// frame and game stages, the command line, room changes, saves, scores and the
// run's platform side.
#pragma once

#include "Files/Run/Linux/Run_PlatformM.h"
#include "Files/Run/Run_Async.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Save.h"
#include "Files/Run/Run_Score.h"
#include "Files/Run/Run_Step.h"
#include "Files/Run/Run_Variables.h"
