// The value built-ins of game code: numbers, random numbers, geometry, kind
// tests and array accessors here; conversions and strings in Function_String.
#pragma once

#include "Files/Function/Function.h"

#include "Files/Variable/Variable.h"

#include <cstdint>

// The single-precision pi that every degree form uses.
constexpr float MATH_PI_F = 3.1415927f;

// A signed 64-bit draw: two generator outputs, |n| taken as the range and the
// sign of n given to the result.
int64_t Random_Below64(int64_t n);

// result := a copy of source keeping the whole kind word (strings duplicated,
// arrays shared); result's old payload is released first.
void CopyValueKeepKind(ScriptValue &result, const ScriptValue &source);

// The game family's point and rectangle predicates, all in single precision;
// its registration calls this at their place in its order.
void RegisterGeometricPredicates();
// Barycentric test: edges from the first corner are inside, the edge between
// the second and third is not; a degenerate triangle holds no point.
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
