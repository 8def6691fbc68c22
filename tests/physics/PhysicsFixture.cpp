#include "PhysicsFixture.h"

#include "Files/Function/Function_Physics.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Physics/Physics_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Variable/Variable_BuiltIn.h"

namespace phystest {

using gametest::BoxSprite;
using gametest::Ev;

qfarchive::Object BoxObject(const char *name, int sprite, float w, float h, float density) {
  qfarchive::Object o;
  o.name = name;
  o.sprite = sprite;
  o.usesPhysics = true;
  o.shape = 1;
  o.density = density;
  o.linearDamping = 0;
  o.angularDamping = 0;
  o.restitution = 0;
  o.points = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  return o;
}

void PhysicsGame::SetUp() {
  GameTest::SetUp();
  Physics_Install();
  InitPhysicsFunctions();
  On(BOX_HITS_GROUND, [this](CInstance *self, CInstance *other) {
    hits[BOX].push_back(other->i_id);
    ScriptValue v;
    if (Physics_GetVariable(self, PHYV_COLLISION_POINTS, 0, &v))
      points.push_back(static_cast<int>(v.real));
  });
  On(GROUND_HITS_BOX, [this](CInstance *, CInstance *other) { hits[GROUND].push_back(other->i_id); });
}

qfarchive::Game PhysicsGame::DefaultGame() {
  qfarchive::Game game;
  game.pageEntries.resize(1);
  game.sprites = {BoxSprite(16, 16), BoxSprite(64, 16)};
  game.objects = {BoxObject("obj_box", 0, 16, 16, 0.5f), BoxObject("obj_ground", 1, 64, 16, 0),
                  BoxObject("obj_ghost", 0, 16, 16, 0.5f), BoxObject("obj_plain", 0, 16, 16, 0.5f)};
  game.objects[PLAIN].usesPhysics = false;
  game.objects[BOX].events = {Ev(4, GROUND, BOX_HITS_GROUND)};
  game.objects[GROUND].events = {Ev(4, BOX, GROUND_HITS_BOX)};
  qfarchive::Room room;
  room.name = "rm_physics";
  room.speed = 60;
  room.physics = true;
  room.gravityX = 0;
  room.gravityY = 10;
  room.pixelsToMetres = 0.1f;
  room.instances = {gametest::At(BOX, 100, 100, 100001), gametest::At(GROUND, 68, 200, 100002)};
  game.rooms = {room};
  game.header.roomOrder = {0};
  game.header.lastInstanceId = 100010;
  return game;
}

bool PhysicsGame::Start(const qfarchive::Game &game) {
  if (!Load(game))
    return false;
  Enter(0);
  return World() != nullptr;
}

CPhysicsWorld *PhysicsGame::World() const { return m_room != nullptr ? m_room->GetPhysicsWorld() : nullptr; }

void PhysicsGame::Step(int n) {
  for (int i = 0; i < n; ++i)
    World()->Update(m_room->GetSpeed(), false);
}

CPhysicsObject *PhysicsGame::Body(int id) {
  CInstance *inst = Id(id);
  return inst != nullptr ? inst->GetPhysicsObject() : nullptr;
}

} // namespace phystest
