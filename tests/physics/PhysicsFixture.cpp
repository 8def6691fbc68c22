/*
 * Builds small physics games in memory and runs them for the physics and particle tests.
 * DefaultGame supplies the data, Start loads it and enters the first room, and Step then advances
 * the room's physics world directly. Collision handlers registered in SetUp collect what the
 * bodies hit. The particle helpers go through the built-in script functions with the instance that
 * StartCup picks, so StartCup must run first; results are read back from the world through a byte
 * buffer.
 */
#include "PhysicsFixture.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Function/Function.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Physics/Physics_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <cstring>

namespace phystest {

using gametest::BoxSprite;
using gametest::Ev;

// The outline starts at (0,0) and goes round the rectangle in pixels. Damping and restitution are
// 0, so these settings neither slow a body nor make it bounce.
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

qfarchive::Room PhysicsRoom(const char *name) {
  qfarchive::Room room;
  room.name = name;
  room.speed = 60;
  room.physics = true;
  room.gravityX = 0;
  room.gravityY = 10;
  room.pixelsToMetres = 0.1f;
  return room;
}

void PhysicsGame::SetUp() {
  GameTest::SetUp();
  Physics_Install();
  InitPhysicsFunctions();
  // Handlers are registered before any game is loaded; the events in DefaultGame refer to them by
  // the same constants. The number of contact points is stored only when the variable can be read,
  // so points may hold fewer entries than hits.
  On(BOX_HITS_GROUND, [this](CInstance *self, CInstance *other) {
    hits[BOX].push_back(other->i_id);
    ScriptValue v{};
    if (Physics_GetVariable(self, PHYV_COLLISION_POINTS, 0, &v)) points.push_back(static_cast<int>(v.real));
  });
  On(GROUND_HITS_BOX, [this](CInstance *, CInstance *other) { hits[GROUND].push_back(other->i_id); });
}

qfarchive::Game PhysicsGame::DefaultGame() {
  qfarchive::Game game;
  game.pageEntries.resize(1);
  game.sprites = {BoxSprite(16, 16), BoxSprite(64, 16)};
  // The order must match the constants BOX, GROUND and PLAIN, which index this list below.
  game.objects = {BoxObject("obj_box", 0, 16, 16, 0.5f), BoxObject("obj_ground", 1, 64, 16, 0),
                  BoxObject("obj_ghost", 0, 16, 16, 0.5f), BoxObject("obj_plain", 0, 16, 16, 0.5f)};
  game.objects[PLAIN].usesPhysics = false;
  game.objects[BOX].events = {Ev(4, GROUND, BOX_HITS_GROUND)};
  game.objects[GROUND].events = {Ev(4, BOX, GROUND_HITS_BOX)};
  qfarchive::Room room = PhysicsRoom("rm_physics");
  // Measured from the instance positions, the box ends at y = 116 and the ground starts at 200, so
  // the box has 84 pixels to fall.
  room.instances = {gametest::At(BOX, 100, 100, 100001), gametest::At(GROUND, 68, 200, 100002)};
  game.rooms = {room};
  game.header.roomOrder = {0};
  game.header.lastInstanceId = 100010;
  return game;
}

// True only if the game loads and the room has a physics world. Step uses the world without a null
// check, so tests must see this succeed first.
bool PhysicsGame::Start(const qfarchive::Game &game) {
  if (!Load(game)) return false;
  Enter(0);
  return World() != nullptr;
}

CPhysicsWorld *PhysicsGame::World() const { return m_room != nullptr ? m_room->GetPhysicsWorld() : nullptr; }

void PhysicsGame::Step(int n) {
  for (int i = 0; i < n; ++i) World()->Update(m_room->GetSpeed(), false);
}

CPhysicsObject *PhysicsGame::Body(int id) {
  CInstance *inst = Id(id);
  return inst != nullptr ? inst->GetPhysicsObject() : nullptr;
}

void ParticleGame::StartCup() {
  qfarchive::Game game = DefaultGame();
  game.sprites.push_back(BoxSprite(16, 64));
  game.objects.push_back(BoxObject("obj_wall", 2, 16, 64, 0));
  // OBJECT_COUNT is the index of the wall just added, which holds only while DefaultGame lists
  // exactly that many objects. From the instance positions, the ground spans x 68 to 132, and the
  // walls span 52 to 68 and 132 to 148, ending at the ground's top, y = 200.
  game.rooms[0].instances = {gametest::At(GROUND, 68, 200, 100002), gametest::At(OBJECT_COUNT, 52, 136, 100003),
                             gametest::At(OBJECT_COUNT, 132, 136, 100004)};
  ASSERT_TRUE(Start(game));
  self = Id(100002);
  G("physics_particle_set_radius", self, {bttest::R(2)});
}

double ParticleGame::Box(double x, double y, double hw, double hh, int flags, int groupFlags, double vx, double vy,
                         double angularVelocity, int colour, double strength) {
  using bttest::R;
  // Begin, shape and end must come in this order, as the shape goes into the group that was begun.
  // Angle and category are fixed at 0 and alpha at 1.
  G("physics_particle_group_begin", self,
    {R(flags), R(groupFlags), R(x), R(y), R(0), R(vx), R(vy), R(angularVelocity), R(colour), R(1), R(strength),
     R(0)});
  G("physics_particle_group_box", self, {R(hw), R(hh)});
  return G("physics_particle_group_end", self);
}

double ParticleGame::Circle(double x, double y, double r, int flags, int groupFlags, double angularVelocity) {
  using bttest::R;
  G("physics_particle_group_begin", self,
    {R(flags), R(groupFlags), R(x), R(y), R(0), R(0), R(0), R(angularVelocity), R(0xFFFFFF), R(1), R(1), R(0)});
  G("physics_particle_group_circle", self, {R(r)});
  return G("physics_particle_group_end", self);
}

double ParticleGame::Particle(int flags, double x, double y, double vx, double vy, int colour) {
  using bttest::R;
  return G("physics_particle_create", self, {R(flags), R(x), R(y), R(vx), R(vy), R(colour), R(1), R(0)});
}

namespace {

// Flags, position, velocity and colour: 7 words a particle.
constexpr uint32_t kRecordFields = 1 | 2 | 4 | 8;

// The buffer must hold at least 24 bytes for each particle: flags, x, y, vx, vy and colour, four
// bytes each in that order. Changing kRecordFields means changing these offsets and the sizes in
// the callers.
std::vector<ParticleRecord> ReadParticleRecords(const IBuffer &buffer, size_t count) {
  std::vector<ParticleRecord> out(count);
  const uint8_t *p = buffer.Data();
  for (ParticleRecord &r : out) {
    std::memcpy(&r.flags, p, 4);
    std::memcpy(&r.x, p + 4, 4);
    std::memcpy(&r.y, p + 8, 4);
    std::memcpy(&r.vx, p + 12, 4);
    std::memcpy(&r.vy, p + 16, 4);
    std::memcpy(&r.colour, p + 20, 4);
    p += 24;
  }
  return out;
}

} // namespace

std::vector<ParticleRecord> ParticleGame::All() {
  const int count = World()->Particles().Count();
  // The extra 24 bytes keep the size above zero when there are no particles.
  IBuffer buffer(24 * count + 24, buffer_grow, 1);
  World()->WriteParticleData(&buffer, kRecordFields);
  return ReadParticleRecords(buffer, static_cast<size_t>(count));
}

std::vector<ParticleRecord> ParticleGame::OfGroup(int id) {
  const int count = World()->GetGroupParticleCount(id);
  IBuffer buffer(24 * count + 24, buffer_grow, 1);
  World()->WriteGroupParticleData(id, &buffer, kRecordFields);
  return ReadParticleRecords(buffer, static_cast<size_t>(count));
}

// The run has to load its own game, since the fixture is torn down and set up again in between.
// The extra pair of calls keeps the test framework's own SetUp and TearDown balanced. Values are
// compared bit by bit, so even 0 and -0 count as different.
void PhysicsGame::ExpectSameRunTwice(const std::function<void(std::vector<float> *)> &run) {
  std::vector<float> first, second;
  run(&first);
  TearDown();
  SetUp();
  run(&second);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(float)));
}

} // namespace phystest
