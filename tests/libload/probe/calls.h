#pragma once

int CallProbeAdd(int a, int b);
double CallProbeMix();
double CallProbeSum();
const char *CallProbeName();
int CallGoneValue();
double CallGoneReal(double x);
long CallThreadSquare(long x);
