// A running game with a physics room: a 16 x 16 box object and a 64 x 16
// ground object whose fixtures come from their physics blocks, made with the
// archive writer and entered through the real room copy, so the room's world,
// the bodies and the collision categories are the ones the game gets.
#pragma once

#include "GameFixture.h"

#include "Files/Physics/PhysicsObject_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"

#include <vector>

namespace phystest {

enum Objects { BOX, GROUND, GHOST, PLAIN, OBJECT_COUNT };
enum Slots { BOX_HITS_GROUND = 1, GROUND_HITS_BOX, SCRIPT_SLOT };

qfarchive::Object BoxObject(const char *name, int sprite, float w, float h, float density);

class PhysicsGame : public gametest::GameTest {
protected:
  void SetUp() override;
  // Loads the game and enters its room 0; false when the loader refused.
  bool Start(const qfarchive::Game &game);
  // The default game: box at (100, 100), ground at (68, 200), speed 60,
  // gravity (0, 10), scale 0.1, box and ground paired both ways.
  qfarchive::Game DefaultGame();
  CPhysicsWorld *World() const;
  void Step(int n = 1);
  CPhysicsObject *Body(int id);

  std::vector<int> hits[OBJECT_COUNT];
  std::vector<int> points; // phy_collision_points seen by the box's events
};

} // namespace phystest
