#pragma once

int CallProbeAdd(int a, int b);
double CallProbeMix();
double CallProbeSum();
const char *CallProbeName();
int CallGoneValue();
double CallGoneReal(double x);
long CallThreadSquare(long x);
// Made here, with virtual functions in the library (after it is open).
int CallShapeArea(int side);
int CallDoubledShapeArea(int side);
// Names the class table of the library that cannot be opened; a program
// asks for that library (LazyStubs_Load) before it makes one.
int CallGoneShapeValue();
