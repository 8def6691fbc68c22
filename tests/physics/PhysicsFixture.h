// A running game with a physics room: a 16 x 16 box object and a 64 x 16
// ground object whose fixtures come from their physics blocks, made with the
// archive writer and entered through the real room copy, so the room's world,
// the bodies and the collision categories are the ones the game gets.
#pragma once

#include "GameFixture.h"

#include "Files/Physics/PhysicsObject_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace phystest {

enum Objects { BOX, GROUND, GHOST, PLAIN, OBJECT_COUNT };
enum Slots { BOX_HITS_GROUND = 1, GROUND_HITS_BOX, SCRIPT_SLOT };

qfarchive::Object BoxObject(const char *name, int sprite, float w, float h, float density);
// A room of the physics world at speed 60: gravity 10 downwards, 0.1 metres
// to the pixel, no instances yet.
qfarchive::Room PhysicsRoom(const char *name);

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
  // Runs the scene, then again in a fresh fixture: the numbers it records
  // are the same to the bit.
  void ExpectSameRunTwice(const std::function<void(std::vector<float> *)> &run);

  std::vector<int> hits[OBJECT_COUNT];
  std::vector<int> points; // phy_collision_points seen by the box's events
};

// One particle as the buffer writers give it back (pixels, colour word).
struct ParticleRecord {
  uint32_t flags;
  float x, y, vx, vy;
  uint32_t colour;
};

// The particle scenes: a cup of the ground between two 16 x 64 walls at
// x 52 to 148, with nothing falling into it, and particles of radius 2 px
// (4 px apart in contact, laid 3 px apart in groups).
class ParticleGame : public PhysicsGame {
protected:
  void StartCup();
  // A box group of half size (hw, hh) at (x, y); its id.
  double Box(double x, double y, double hw, double hh, int flags = 0, int groupFlags = 0, double vx = 0,
             double vy = 0, double angularVelocity = 0, int colour = 0xFFFFFF, double strength = 1);
  double Circle(double x, double y, double r, int flags = 0, int groupFlags = 0, double angularVelocity = 0);
  double Particle(int flags, double x, double y, double vx = 0, double vy = 0, int colour = 0xFFFFFF);
  // Every particle, or a group's, read through the buffer writers.
  std::vector<ParticleRecord> All();
  std::vector<ParticleRecord> OfGroup(int id);

  CInstance *self = nullptr;
};

} // namespace phystest
