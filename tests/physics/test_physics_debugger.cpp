// A body as the remote debugger reads it: the physics words of the instance
// record, asked for with the tool's instance command and read back as the
// tool reads them.
#include "PhysicsFixture.h"

#include "DebugTest.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Debug/Debug_NetworkInterface.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"

#include <cstring>
#include <memory>

namespace phystest {
namespace {

// The words of the physics block, in record order.
enum Word {
  ACTIVE,
  FIXED_ROTATION,
  ANGULAR_VELOCITY,
  LINEAR_VELOCITY_X,
  LINEAR_VELOCITY_Y,
  SPEED_X,
  SPEED_Y,
  POSITION_X,
  POSITION_Y,
  ANGLE,
  BULLET,
  COM_X,
  COM_Y,
  DYNAMIC,
  KINEMATIC,
  INERTIA,
  MASS,
  SLEEPING
};
// The values of the phy_ variables: they need the current room's world.
const Word kWorldValues[] = {LINEAR_VELOCITY_X, LINEAR_VELOCITY_Y, SPEED_X, SPEED_Y,
                             POSITION_X,        POSITION_Y,        COM_X,   COM_Y};

float AsFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

class PhysicsDebugRecord : public PhysicsGame {
protected:
  // Command 7 for one instance; its record read as the tool reads it.
  dbgtest::InstanceRecord Ask(int id) {
    std::unique_ptr<IBuffer> reply(new Buffer_Standard(1024, buffer_grow, 1));
    const std::string packet = dbgtest::Request(7).U32(1).U32(static_cast<uint32_t>(id)).Bytes();
    ProcessDebugPacket(nullptr, reply.get(), reinterpret_cast<const uint8_t *>(packet.data()),
                       static_cast<int>(packet.size()));
    dbgtest::Reply r(
        std::string(reinterpret_cast<const char *>(reply->Data()), static_cast<size_t>(reply->Position())));
    dbgtest::ExpectHeader(r, 7);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(id));
    EXPECT_EQ(r.U32(), 1u) << "the instance is found";
    dbgtest::InstanceRecord rec = dbgtest::ReadInstance(r);
    EXPECT_EQ(r.Left(), 0u);
    return rec;
  }
};

TEST_F(PhysicsDebugRecord, AFallingBoxSendsItsBodyAndItsPhysicsVariables) {
  ASSERT_TRUE(Start(DefaultGame()));
  CPhysicsObject *po = Body(100001);
  ASSERT_NE(po, nullptr);
  po->SetBullet(true);
  Step(5);
  const b2Body *b = po->m_body;
  ASSERT_GT(b->GetLinearVelocity().y, 0.0f) << "the box falls";
  const dbgtest::InstanceRecord rec = Ask(100001);
  EXPECT_EQ(rec.id, 100001u);
  const uint32_t *w = rec.physics;
  EXPECT_EQ(w[ACTIVE], 1u);
  EXPECT_EQ(w[FIXED_ROTATION], 0u);
  EXPECT_EQ(w[BULLET], 1u);
  EXPECT_EQ(w[DYNAMIC], 1u);
  EXPECT_EQ(w[KINEMATIC], 0u);
  EXPECT_EQ(w[SLEEPING], 0u);
  EXPECT_FLOAT_EQ(AsFloat(w[ANGULAR_VELOCITY]), b->GetAngularVelocity() * 180.0f / PHYSICS_PI);
  EXPECT_FLOAT_EQ(AsFloat(w[ANGLE]), b->GetAngle() * 180.0f / PHYSICS_PI);
  // Metres back to pixels (scale 0.1), per second and per step (speed 60).
  EXPECT_FLOAT_EQ(AsFloat(w[LINEAR_VELOCITY_X]), b->GetLinearVelocity().x / 0.1f);
  EXPECT_FLOAT_EQ(AsFloat(w[LINEAR_VELOCITY_Y]), b->GetLinearVelocity().y / 0.1f);
  EXPECT_FLOAT_EQ(AsFloat(w[SPEED_Y]), b->GetLinearVelocity().y / 0.1f / 60.0f);
  EXPECT_GT(AsFloat(w[SPEED_Y]), 0.0f);
  EXPECT_FLOAT_EQ(AsFloat(w[POSITION_X]), b->GetPosition().x / 0.1f);
  EXPECT_FLOAT_EQ(AsFloat(w[POSITION_Y]), b->GetPosition().y / 0.1f);
  EXPECT_GT(AsFloat(w[POSITION_Y]), 100.0f) << "below where it started";
  EXPECT_FLOAT_EQ(AsFloat(w[COM_X]), b->GetWorldCenter().x / 0.1f);
  EXPECT_FLOAT_EQ(AsFloat(w[COM_Y]), b->GetWorldCenter().y / 0.1f);
  EXPECT_FLOAT_EQ(AsFloat(w[MASS]), b->GetMass());
  EXPECT_GT(AsFloat(w[MASS]), 0.0f);
  EXPECT_FLOAT_EQ(AsFloat(w[INERTIA]), b->GetInertia());

  // The ground has density 0: a static body, neither dynamic nor kinematic.
  const dbgtest::InstanceRecord ground = Ask(100002);
  EXPECT_EQ(ground.physics[ACTIVE], 1u);
  EXPECT_EQ(ground.physics[DYNAMIC], 0u);
  EXPECT_EQ(ground.physics[KINEMATIC], 0u);
  EXPECT_FLOAT_EQ(AsFloat(ground.physics[POSITION_X]), Body(100002)->m_body->GetPosition().x / 0.1f);
}

TEST_F(PhysicsDebugRecord, WithoutTheRoomsWorldTheVariablesAreZeroAndTheBodyStays) {
  ASSERT_TRUE(Start(DefaultGame()));
  Step(5);
  CPhysicsObject *po = Body(100001);
  ASSERT_NE(po, nullptr);
  // The instance keeps its body while no room with a world is current.
  Room_SetCurrent(nullptr);
  const dbgtest::InstanceRecord rec = Ask(100001);
  Room_SetCurrent(m_room);
  for (Word v : kWorldValues) EXPECT_EQ(rec.physics[v], 0u) << "word " << v;
  EXPECT_EQ(rec.physics[ACTIVE], 1u);
  EXPECT_EQ(rec.physics[DYNAMIC], 1u);
  EXPECT_FLOAT_EQ(AsFloat(rec.physics[MASS]), po->GetMass());
  EXPECT_GT(AsFloat(rec.physics[MASS]), 0.0f);
  EXPECT_FLOAT_EQ(AsFloat(rec.physics[INERTIA]), po->GetInertia());
}

TEST_F(PhysicsDebugRecord, AnInstanceWithoutABodySendsEighteenZeros) {
  qfarchive::Game game = DefaultGame();
  game.rooms[0].instances.push_back(gametest::At(PLAIN, 20, 20, 100003));
  ASSERT_TRUE(Start(game));
  ASSERT_EQ(Body(100003), nullptr);
  const dbgtest::InstanceRecord rec = Ask(100003);
  for (uint32_t w : rec.physics) EXPECT_EQ(w, 0u);
}

} // namespace
} // namespace phystest
