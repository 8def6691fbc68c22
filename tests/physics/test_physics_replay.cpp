// A recorded scene: boxes dropped on a row of grounds, more boxes and
// crates bound while it runs (a crate's claim widening the box's mask, so
// bodies bound earlier are filtered again), two sub-steps a game step and
// objects that pass through everything. Its collision events, in order with
// the collision variables they read, and the bodies after 600 steps were
// written down once; any change to how contacts are recorded or bodies are
// filtered must reproduce them to the bit.
#include "PhysicsFixture.h"

#include "Files/Object/Instance_Class.h"
#include "Files/Physics/Physics_Main.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace phystest {
namespace {

using bttest::R;
using gametest::At;
using gametest::Ev;

// Builds a room, plays it with instances added at fixed steps, and reduces the run to an event
// count, one hash and six words per body. Scene describes the room, Run hooks the collision
// events, steps the game and collects the results, and the test compares them with the constants.
// Creation order is part of the recording, because it decides the instance ids that are hashed and
// that label the rows. The enumerators index game.objects, so both must keep the same order.
enum SceneObjects { S_BOX, S_GROUND, S_CRATE, S_GHOST };
// The collision events of box, ground and crate all name this slot, so a single callback sees
// every one of them.
constexpr int kEventSlot = 10;

// FNV-1a over the words of every event.
struct Digest {
  uint64_t h = 1469598103934665603ull;
  // Bytes go in lowest first by shifting, so the hash does not depend on the machine's byte order:
  // 0x01020304 feeds 04, 03, 02, 01. Each byte is mixed into the running value, so the same events
  // in another order give another hash.
  void Word(uint32_t w) {
    for (int i = 0; i < 4; ++i) {
      h ^= (w >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  // Hashes the bit pattern, not the value, so 0 and -0 count as different.
  void Float(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    Word(w);
  }
};

// Comparing bits as integers is stricter than EXPECT_FLOAT_EQ, which lets a difference of a few
// last places pass.
uint32_t Bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Id, then the bits of body x, y, angle and velocity x, y (metres, radians).
const uint32_t kBodies[][6] = {
    {100001, 0x40000000, 0x41f00000, 0x00000000, 0x00000000, 0x00000000},
    {100002, 0x41066667, 0x41f00000, 0x00000000, 0x00000000, 0x00000000},
    {100003, 0x416ccccd, 0x41f00000, 0x00000000, 0x00000000, 0x00000000},
    {100004, 0x41a9999a, 0x41f00000, 0x00000000, 0x00000000, 0x00000000},
    {100005, 0x41dccccd, 0x41f00000, 0x00000000, 0x00000000, 0x00000000},
    {100006, 0xc108b883, 0x43108c3c, 0xc0ed7d88, 0xbfea9a35, 0x423f8685},
    {100007, 0xc1a55070, 0x4328d8ca, 0xc163fca5, 0xc0809027, 0x4253b9a0},
    {100008, 0x40ad42cc, 0x41d7df44, 0xbf07c529, 0x369d3d25, 0x33f9b2c4},
    {100009, 0x412746d5, 0x41d39b95, 0xbf8d7662, 0x38e7e2e9, 0xb682af52},
    {100010, 0x41a92094, 0x41d61839, 0x3fc93717, 0x3c9b8421, 0x3b87f169},
    {100011, 0x41a9482b, 0x41da1ec3, 0xbf42ca67, 0x3d80f482, 0x3f337b14},
    {100012, 0xc0e18788, 0x42d71dd1, 0xc0fd4e31, 0xc000909b, 0x421d2e5b},
    {100013, 0x4091b9e0, 0x41efda6a, 0xc04910fb, 0x00000000, 0x00000000},
    {100014, 0x411a84ad, 0x41dee37a, 0xbf8db3fe, 0x38717efd, 0xb7bc5e1e},
    {100015, 0x4141a99c, 0x41e2e5c4, 0xbfc89749, 0x38a5f652, 0x374487c6},
    {100016, 0x41825d77, 0x41e2e0cf, 0xbfc8a536, 0x3a0a14c8, 0xb8031bec},
    {100017, 0x41afe38e, 0x41e79146, 0xbf5d977a, 0x3e82c8df, 0xbcaac648},
    {100018, 0xc1702ed6, 0x430c1ab8, 0xc0a8f568, 0xc062a47f, 0x423e7d2d},
    {100019, 0x40d011d4, 0x41e30ebe, 0xba64b7c3, 0x35f57d07, 0x311fccc0},
    {100020, 0x41334ea9, 0x41efdaa5, 0xbfc91231, 0x377f88ab, 0x31d01400},
    {100021, 0x4173cf9f, 0x41efe14c, 0xbfc960ec, 0x38b5f624, 0x36fbed07},
    {100022, 0x419444af, 0x41e30e58, 0x3af5ac67, 0x3921788e, 0x3656a8f3},
    {100023, 0x41c217c7, 0x41e30bd3, 0x3a0626b5, 0x3e8d87d6, 0xb2291e00},
    {100024, 0x409c4197, 0x41e30fab, 0xba2ec7fa, 0x35f5a66b, 0xb2626780},
    {100025, 0x411124c9, 0x41e3147d, 0x3587d306, 0x36d71b96, 0x32675400},
    {100026, 0x414fec75, 0x41e3147f, 0x35b36946, 0x38063a9e, 0xaff90000},
    {100027, 0x41874bc7, 0x41e3138a, 0x39966d5b, 0x3916c0bc, 0xb2965000},
    {100028, 0x41a137f9, 0x41e30abf, 0x3ae1dfca, 0x39282b40, 0xaef7f000},
    {100029, 0x41cf03f1, 0x41e313f8, 0x39234c68, 0x3e8d87d6, 0x31a8c200},
    {100030, 0x41700000, 0x43ff355a, 0x00000000, 0x00000000, 0x42c8005c},
    {100101, 0xc1abf384, 0x4311629a, 0xc00d3dfe, 0xc092e87e, 0x4242419c},
    {100102, 0x40ee8c24, 0x41dddd7a, 0xbf4d92b0, 0x365909e6, 0xb5135525},
    {100103, 0x4232ee68, 0x4301abb5, 0x41c26b71, 0x4027bc81, 0x42332cc1},
    {100104, 0x41682222, 0x41cecf40, 0x3f413335, 0x38e71dce, 0x36344dc4},
    {100105, 0x418f5ab4, 0x41e2e4c2, 0xbfc8eb0c, 0x3c9adc97, 0x3b8e04f2},
    {100106, 0xc143409d, 0x42dffaaf, 0xc02bb2b6, 0xc0620702, 0x4222cb6c},
    {100107, 0x41b80000, 0x438d47ea, 0x00000000, 0x00000000, 0x4295fff8},
};
// Kept beside the digest so that a failure shows whether the number of events changed or only
// their content.
constexpr int kEventCount = 33971;
constexpr uint64_t kEventDigest = 0x4f729f0fccc8b208ull;

class PhysicsReplayTest : public PhysicsGame {
protected:
  qfarchive::Game Scene() {
    qfarchive::Game game;
    game.pageEntries.resize(1);
    game.sprites = {gametest::BoxSprite(16, 16), gametest::BoxSprite(64, 16), gametest::BoxSprite(24, 12)};
    // The second argument is an index into the sprites above; the ghost shares sprite 0 with the
    // box.
    game.objects = {BoxObject("obj_box", 0, 16, 16, 0.5f), BoxObject("obj_ground", 1, 64, 16, 0),
                    BoxObject("obj_crate", 2, 24, 12, 0.8f), BoxObject("obj_ghost", 0, 16, 16, 0.3f)};
    // The ghost neither has a collision event nor is named in one, so it adds nothing to the
    // digest.
    game.objects[S_BOX].events = {Ev(4, S_BOX, kEventSlot), Ev(4, S_GROUND, kEventSlot)};
    game.objects[S_GROUND].events = {Ev(4, S_BOX, kEventSlot)};
    game.objects[S_CRATE].events = {Ev(4, S_BOX, kEventSlot), Ev(4, S_GROUND, kEventSlot)};
    game.objects[S_CRATE].friction = 0.3f;
    game.objects[S_BOX].restitution = 0.2f;
    qfarchive::Room room = PhysicsRoom("rm_replay");
    int id = 100001;
    // The spacing equals the sprite's width of 64, so the five grounds form one unbroken row. They
    // take ids 100001 to 100005.
    for (int g = 0; g < 5; ++g) room.instances.push_back(At(S_GROUND, 20 + 64 * g, 300, id++));
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 6; ++col) {
        qfarchive::RoomInstance i = At(S_BOX, 60 + 30 * col + 5 * row, 120 + 24 * row, id++);
        // Angles run from -33 degrees (row 3, column 0) to 35 (row 0, column 5), so the boxes land
        // tilted in different ways. Their ids are 100006 + 6 * row + col.
        i.angle = static_cast<float>(7 * col - 11 * row);
        room.instances.push_back(i);
      }
    room.instances.push_back(At(S_GHOST, 150, 100, id++));
    game.rooms = {room};
    game.header.roomOrder = {0};
    // Instances created during the run are numbered from 100101, which leaves a gap after the
    // room's last id, 100030.
    game.header.lastInstanceId = 100100;
    return game;
  }

  // Instance 100001, the first ground, acts as the caller, so it has to exist for the whole run.
  double Create(double x, double y, int object) { return G("instance_create", Id(100001), {R(x), R(y), R(object)}); }

  void Run(Digest *events, int *eventCount, std::vector<uint32_t> *bodies) {
    // The callback holds Run's parameters by reference, so it must not fire once Run has returned.
    On(kEventSlot, [&](CInstance *self, CInstance *other) {
      ++*eventCount;
      events->Word(static_cast<uint32_t>(self->i_id));
      events->Word(static_cast<uint32_t>(other->i_id));
      ScriptValue v{};
      // A failed ASSERT here leaves only the callback; the stepping goes on and the digest then
      // differs as well.
      ASSERT_TRUE(Physics_GetVariable(self, PHYV_COLLISION_POINTS, 0, &v));
      const int n = static_cast<int>(v.real);
      // The point count is hashed before the points. An event with two points adds 3 + 2 * 4 = 11
      // words.
      events->Word(static_cast<uint32_t>(n));
      for (int k = 0; k < n; ++k)
        for (int variable : {PHYV_COLLISION_X, PHYV_COLLISION_Y, PHYV_COL_NORMAL_X, PHYV_COL_NORMAL_Y}) {
          ASSERT_TRUE(Physics_GetVariable(self, variable, k, &v));
          events->Float(static_cast<float>(v.real));
        }
    });
    ASSERT_TRUE(Start(Scene()));
    // Needs the world that Start made. It doubles the rate of the 60 steps a second, giving the
    // two sub-steps.
    G("physics_world_update_speed", Id(100001), {R(120)});
    for (int step = 0; step < 600; ++step) {
      // Creation comes before Step, so the new bodies already take part in step 40. They become
      // 100101 to 100103.
      if (step == 40) {
        // Three binds between two steps, among bodies that already moved.
        Create(90, 40, S_BOX);
        Create(140, 30, S_BOX);
        Create(200, 50, S_BOX);
      }
      if (step == 90) {
        // The first crate claims a slot: the box's and the ground's masks widen.
        Create(120, 20, S_CRATE);
        Create(180, 60, S_BOX);
      }
      if (step == 150) {
        Create(100, 200, S_CRATE); // inside the pile
        // The ghost falls freely for the remaining 450 steps, 7.5 seconds, which is why its row
        // ends at almost 75 metres per second; the room's own ghost reaches about 100 after all
        // 600.
        Create(230, 10, S_GHOST);
      }
      Step();
      EndPass();
    }
    for (CInstance *inst : AllInstances()) {
      CPhysicsObject *po = inst->GetPhysicsObject();
      // Returning early from here leaves the vector short, which the size check in the test then
      // catches.
      ASSERT_NE(po, nullptr);
      bodies->push_back(static_cast<uint32_t>(inst->i_id));
      // The order of these pushes must match the columns of kBodies.
      bodies->push_back(Bits(po->m_body->GetPosition().x));
      bodies->push_back(Bits(po->m_body->GetPosition().y));
      bodies->push_back(Bits(po->m_body->GetAngle()));
      bodies->push_back(Bits(po->m_body->GetLinearVelocity().x));
      bodies->push_back(Bits(po->m_body->GetLinearVelocity().y));
    }
  }

  std::vector<CInstance *> AllInstances() {
    std::vector<CInstance *> out;
    // Walks the ids upwards so the rows come out in the table's order; unused ids are skipped. An
    // instance numbered above 100200 would be missed.
    for (int id = 100001; id <= 100200; ++id)
      if (CInstance *inst = Id(id)) out.push_back(inst);
    return out;
  }
};

TEST_F(PhysicsReplayTest, EventsAndBodiesMatchTheRecording) {
  Digest events;
  int eventCount = 0;
  std::vector<uint32_t> bodies;
  Run(&events, &eventCount, &bodies);
  // These two are EXPECTs, so the bodies are still compared when the events differ.
  EXPECT_EQ(eventCount, kEventCount);
  EXPECT_EQ(events.h, kEventDigest);
  const size_t rows = sizeof kBodies / sizeof kBodies[0];
  // Has to stop the test: the loop below reads 37 * 6 = 222 words and would run past the end of a
  // shorter vector.
  ASSERT_EQ(bodies.size(), rows * 6);
  for (size_t i = 0; i < rows; ++i)
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(bodies[i * 6 + k], kBodies[i][k]) << "instance " << kBodies[i][0] << " word " << k;
}

} // namespace
} // namespace phystest
