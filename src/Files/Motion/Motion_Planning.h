// Stepping an instance toward a goal around obstacles, and planning whole
// routes into a path by repeating such steps from the instance's position
// and then putting the instance back: a linear planner that gives up when
// blocked and a potential-field planner that tries directions around the
// goal direction.
#pragma once

class CInstance;
class CPath;

struct MotionPotentialSettings {
  float maxRotation;  // degrees the direction may turn per step
  float rotationStep; // degrees between tried directions
  float lookAhead;    // multiple of the step size that must be free ahead
  bool rotateOnSpot;  // turn by the maximum rotation when nothing works
};
extern MotionPotentialSettings g_MotionPotential;

// Object -3 stands for all instances: then `all` chooses every instance
// (set) or the solid ones (clear); any other object blocks with all of its.
bool Motion_PlaceFree(CInstance *instance, float x, float y, int object, bool all);
float Motion_PointDirection(float x1, float y1, float x2, float y2);
float Motion_AngleDifference(float a, float b);
bool Motion_LinearStep(CInstance *instance, float x, float y, float step, int object, bool all);
bool Motion_LinearPath(CInstance *instance, CPath *path, float x, float y, float step, int object, bool all);
void Motion_PotentialSettings(float maxRotation, float rotationStep, float lookAhead, bool rotateOnSpot);
bool Motion_PotentialTryStep(float direction, CInstance *instance, float step, int object, bool all);
bool Motion_PotentialStep(CInstance *instance, float x, float y, float step, int object, bool all);
bool Motion_PotentialPath(CInstance *instance, CPath *path, float x, float y, float step, float factor, int object,
                          bool all);
