// The action library: the action_ built-ins of drag-and-drop code, their
// registration, and the native entries that compiled game code calls
// directly. The relative flag they honour belongs to the event machinery.
#pragma once

#include "Files/Variable/Variable.h"
#include "Files/Object/Object.h"

#include <cstdint>

class CInstance;

constexpr int ACTION_NAME_COUNT = 136;
constexpr int ACTION_PART_SLOTS = 16;

// State of the particle actions, reset by each registration.
extern int ActionPartSystem;
extern int ActionPartTypes[ACTION_PART_SLOTS];
extern int ActionPartEmitters[ACTION_PART_SLOTS];

// Registers the 136 action names in their fixed order.
void InitActionFunctions();

// Native entries for compiled game code.
void SetActionRelative(int flag);
void Action_Move(CInstance *instance, const char *directions, float speed);
void Action_SetGravity(CInstance *instance, float direction, float amount);
void Action_MovePoint(CInstance *instance, float x, float y, float speed);
void Action_ReverseXDir(CInstance *instance);
void Action_ReverseYDir(CInstance *instance);
void Action_SetPath(CInstance *instance, int path, float speed, int endAction, bool absolute);
void Action_LinearStep(CInstance *instance, float x, float y, float speed, bool all);
void Action_CreateObject(CInstance *self, int object, float x, float y);
void Action_CreateObjectMotion(CInstance *self, int object, float x, float y, float speed, float direction);
void Action_KillObject(CInstance *instance);
void Action_ChangeObject(CInstance *instance, int object, bool performEvents);
void Action_SetAlarm(CInstance *instance, int steps, int alarm);
void Action_PlaySound(int sound, bool loop);
void Action_StopSound(int sound);
void Action_NextRoom();
void Action_EndGame();
void Action_RestartGame();
void Action_Fullscreen(int mode);
bool Action_IfNumber(int object, double number, int code);
bool Action_CompareValues(const ScriptValue &a, const ScriptValue &b, int code);
