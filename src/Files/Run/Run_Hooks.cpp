#include "Files/Run/Run_Hooks.h"

RunHooks g_RunHooks = {};
RoomServices g_RoomServices = {};
