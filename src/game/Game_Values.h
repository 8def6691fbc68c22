// How the compiled game copies, compares and combines values.
#pragma once

#include "Files/Variable/Variable.h"

class CInstance;

// Slot k of the instance's slot array.
ScriptValue &Game_Slot(CInstance *inst, int slot);

// The value copy: releases a string or array in dst, copies the whole kind word
// and the payload (strings duplicated, arrays shared).
void Game_CopyValue(ScriptValue &dst, const ScriptValue &src);

bool Game_Truth(double flag);                                // above 0.5
bool Game_Less(const ScriptValue &a, const ScriptValue &b);  // two values
bool Game_Equal(const ScriptValue &a, const ScriptValue &b); // two values
bool Game_LessConst(double a, double c);                     // a - c < -eps
bool Game_GreaterConst(double a, double b);                  // a - b > eps
bool Game_LessEqualConst(double a, double c);                // a - c <= eps
bool Game_AtLeastZero(double a);                             // a >= -eps
bool Game_AboveZero(double a);                               // a > eps
bool Game_IsZero(double a);                                  // |a| <= eps
bool Game_EqualConst(double a, double c);                    // |a - c| <= eps

ScriptValue Value_Add(const ScriptValue *a, const ScriptValue *b);
ScriptValue Value_Subtract(const ScriptValue *a, const ScriptValue *b);
ScriptValue Value_DivideAssign(const ScriptValue *a, double r);
ScriptValue Value_SubtractInt(const ScriptValue *a, int n);
ScriptValue Value_RealSubtract(double r, const ScriptValue *b);
// p += q for a number q.
void Value_AddNumberInPlace(ScriptValue &p, double q);
// q div 2.
double Value_Div2(const ScriptValue &q);
// A real truncated toward zero; any other kind gives 0.
int Game_TruncInt(const ScriptValue &v);
