// Collision tests of instances and the query commands built on them.
#include "rooms_fixture.h"

namespace {

using roomtest::RoomsTest;

// Places instances with small sprites at known coordinates and checks collision from the bottom
// up: the bounding box, an instance's own shape tests, the test between two instances with and
// without precise masks, and the commands that search by object, instance id or TARGET_ALL. The
// expected numbers follow from sprite size, origin and position. Later checks in a test often
// depend on what earlier lines did, such as moving or marking an instance, so their order matters.
class Collision : public RoomsTest {};

TEST_F(Collision, BoundingBoxForScalesAndAngles) {
  int s = NewSprite(32, 32, 16, 16);
  CInstance *i = Make(NewObject(), 100, 100, s);
  // Box edges are inclusive pixels. At scale 1 the left is 100 - 16 = 84 and the right 84 + 32 - 1
  // = 115; at scale 2 they are 100 - 32 = 68 and 68 + 64 - 1 = 131. Mirroring or a quarter turn
  // about the centre of a square changes nothing.
  struct Case {
    float xscale, angle;
    InstanceBoundingBox box;
  } cases[] = {{1, 0, {84, 84, 115, 115}},
               {-1, 0, {84, 84, 115, 115}},
               {1, 90, {84, 84, 115, 115}},
               {2, 0, {68, 84, 131, 115}}};
  for (const Case &c : cases) {
    i->SetImageXScale(c.xscale);
    i->SetImageAngle(c.angle);
    // The box has to follow the setters by itself; no update call comes between them and this
    // read.
    const InstanceBoundingBox &b = i->GetBoundingBox();
    EXPECT_EQ(b.left, c.box.left) << c.xscale << " " << c.angle;
    EXPECT_EQ(b.top, c.box.top);
    EXPECT_EQ(b.right, c.box.right);
    EXPECT_EQ(b.bottom, c.box.bottom);
  }
}

TEST_F(Collision, PointAndRectangleAgainstTheBox) {
  // The sprite covers 10 up to but not including 20 on both axes, so 19.9 hits while 20 and 9.99
  // miss.
  CInstance *i = Make(NewObject(), 10, 10, NewSprite(10, 10, 0, 0));
  EXPECT_TRUE(i->CollisionPoint(19.9f, 10, false));
  EXPECT_FALSE(i->CollisionPoint(20, 10, false));
  EXPECT_FALSE(i->CollisionPoint(9.99f, 15, false));
  EXPECT_FALSE(i->CollisionRectangle(20, 0, 30, 30, false));
  // The corners come in reverse order, and the rectangle still has to be read as 19.5 to 30 across
  // and 0 to 30 down.
  EXPECT_TRUE(i->CollisionRectangle(30, 30, 19.5f, 0, false));
  EXPECT_TRUE(i->CollisionLine(30, 15, 0, 15, false));
  // Between x = 10 and x = 20 this line only falls from about 1.7 to 3.3, well above the box's top
  // at 10.
  EXPECT_FALSE(i->CollisionLine(0, 0, 30, 5, false));
  EXPECT_TRUE(i->CollisionEllipse(15, 5, 15.4f, 25, false)); // flat: the rectangle answers
  EXPECT_FALSE(i->CollisionEllipse(5, 5, 5.4f, 20, false));
  // A marked instance no longer collides, even at a point in the middle of its box.
  i->SetMarked(true);
  EXPECT_FALSE(i->CollisionPoint(15, 15, false));
}

TEST_F(Collision, InstanceWithoutSpriteIsAPointThatNoShapeHits) {
  CInstance *i = Make(NewObject(), 50, 50);
  // With no sprite there is no shape to hit, so even its exact position misses.
  EXPECT_FALSE(i->CollisionPoint(50, 50, false));
  EXPECT_FALSE(i->CollisionRectangle(49, 49, 51, 51, false));
  EXPECT_FALSE(i->CollisionEllipse(45, 45, 55, 55, false));
  EXPECT_FALSE(i->CollisionLine(45, 45, 55, 55, false));
  // Its box is the point where it stands.
  EXPECT_EQ(i->i_bbox.left, 50);
  EXPECT_EQ(i->i_bbox.right, 50);
  EXPECT_EQ(i->i_bbox.top, 50);
  EXPECT_EQ(i->i_bbox.bottom, 50);
}

TEST(Ellipse, ContainsPointOnAnIntegerRectangle) {
  EXPECT_TRUE(EllipseContainsPoint({0, 0, 10, 10}, 5, 5));
  // A point exactly on the rim counts as inside: the centre is 5, 5 and the radius 5. The corner
  // 10, 10 lies beyond it.
  EXPECT_TRUE(EllipseContainsPoint({0, 0, 10, 10}, 10, 5));
  EXPECT_FALSE(EllipseContainsPoint({0, 0, 10, 10}, 10, 10));
  EXPECT_FALSE(EllipseContainsPoint({0, 0, 1, 10}, 0, 5)); // zero half-width
}

TEST_F(Collision, PreciseMasksDecidePairs) {
  // A 9x9 sprite whose mask is an ellipse: the corners are empty.
  int round = Sprite_New();
  CSprite *r = Sprite_Data(round);
  r->SetFrames(1, 9, 9);
  r->CreateMask(true, 2, {0, 0, 8, 8}, 2, 0);
  r->SetPrecise(true);
  int square = NewSprite(9, 9, 0, 0);
  int o = NewObject();
  CInstance *a = Make(o, 0, 0, round);
  // The square covers 8 to 16 and the round sprite 0 to 8, so they share the single pixel 8, 8.
  // The boxes therefore meet while the precise test finds nothing.
  CInstance *b = Make(o, 8, 8, square); // overlaps only a's empty corner
  EXPECT_TRUE(Collision_Instance(a, b, false));
  EXPECT_FALSE(Collision_Instance(a, b, true));
  // An instance does not collide with itself, though its box trivially overlaps.
  EXPECT_FALSE(Collision_Instance(a, a, false));
  EXPECT_FALSE(a->CollisionPoint(8, 8, true));
  EXPECT_TRUE(a->CollisionPoint(4, 4, true));
  // This puts the square's corner on the middle of the ellipse, where the mask is filled.
  b->SetPosition(4, 4);
  EXPECT_TRUE(Collision_Instance(a, b, true));
}

TEST_F(Collision, QueryCommandsPickCandidatesInOrder) {
  int s = NewSprite(10, 10, 0, 0);
  int parent = NewObject();
  int child = NewObject(false, true, parent);
  int other = NewObject(true);
  CInstance *self = Make(parent, 0, 0, s, 5);
  CInstance *kid = Make(child, 2, 2, s, 1);
  CInstance *wall = Make(other, 30, 0, s, 0);
  // The last argument leaves self out. Point 5, 5 lies in both self and kid, so kid is found; 1, 1
  // lies in self alone, so nothing is, even when self is asked for by id.
  EXPECT_EQ(Command_CollisionPoint(self, 5, 5, TARGET_ALL, false, true), kid);
  EXPECT_EQ(Command_CollisionPoint(self, 1, 1, TARGET_ALL, false, true), nullptr);
  EXPECT_EQ(Command_CollisionPoint(self, 1, 1, self->GetId(), false, true), nullptr);
  EXPECT_EQ(Command_CollisionPoint(self, 1, 1, self->GetId(), false, false), self);
  EXPECT_EQ(Command_CollisionRectangle(self, 25, 0, 35, 5, other, false, false), wall);
  EXPECT_EQ(Command_CollisionLine(nullptr, 0, 5, 40, 5, other, false, false), wall);
  EXPECT_EQ(Command_InstanceNumber(parent), 2); // through the child
  EXPECT_EQ(Command_InstanceNumber(TARGET_ALL), 3);
  EXPECT_EQ(Command_InstanceNumber(wall->GetId()), 1);
  // A number that is no object, instance or known target counts as zero.
  EXPECT_EQ(Command_InstanceNumber(-7), 0);
  EXPECT_EQ(Command_InstancePosition(35, 5, TARGET_ALL), wall);
  EXPECT_EQ(Command_InstanceNearest(0, 0, parent), self);
  EXPECT_EQ(Command_InstanceFurthest(0, 0, TARGET_ALL), wall);
  // Unlike the point query and the count, the nearest search does not accept an instance id as its
  // target.
  EXPECT_EQ(Command_InstanceNearest(0, 0, self->GetId()), nullptr);
}

TEST_F(Collision, NumberCountsAPendingChangeUnderBothObjects) {
  int a = NewObject(), b = NewObject();
  CInstance *i = Make(a, 0, 0);
  i->ChangeObject(b);
  // One instance is counted twice here, so counts added up over objects can exceed the number of
  // instances while a change is pending.
  EXPECT_EQ(Command_InstanceNumber(a), 1);
  EXPECT_EQ(Command_InstanceNumber(b), 1);
}

TEST_F(Collision, PlaceFreeLooksAtSolidsAndPutsSelfBack) {
  int s = NewSprite(10, 10, 0, 0);
  CInstance *self = Make(NewObject(), 0, 0, s);
  int ghostObject = NewObject(false);
  CInstance *ghost = Make(ghostObject, 50, 0, s);
  // The ghost is not solid, so the place is free but not empty.
  EXPECT_TRUE(Command_PlaceFree(self, 50, 0));
  EXPECT_FALSE(Command_PlaceEmpty(self, 50, 0));
  EXPECT_EQ(Command_InstancePlace(self, 50, 0, ghostObject), ghost);
  EXPECT_TRUE(Command_PlaceMeeting(self, ghostObject, 45, 0));
  EXPECT_FALSE(Command_PlaceMeeting(self, ghostObject, 0, 0));
  // The queries ask about self at other positions, and afterwards it must stand where it began.
  EXPECT_EQ(self->GetX(), 0.0f);
  EXPECT_EQ(self->GetY(), 0.0f);
}

TEST_F(Collision, InstanceCommandsCreateChangeAndDestroyAtAPoint) {
  int s = NewSprite(10, 10, 0, 0);
  int o = NewObject(), p = NewObject();
  for (int object : {o, p}) {
    GiveEvent(object, EVENT_CREATE, 0);
    GiveEvent(object, EVENT_DESTROY, 0);
  }
  // An object index that does not exist gives null instead of an instance.
  EXPECT_EQ(Command_Create(99, 0, 0), nullptr);
  CInstance *a = Command_Create(o, 0, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->GetCreated());
  EXPECT_EQ(CountEvents(0, 0), 1);
  a->SetSpriteIndex(s);
  CInstance *b = Command_Create(o, 5, 5);
  b->SetSpriteIndex(s);
  events.clear();
  Command_ChangeObject(a, o, true); // its own object: nothing
  EXPECT_TRUE(events.empty());
  Command_ChangeObject(a, p, true);
  // With the last argument true, the change runs one destroy event and one create event.
  EXPECT_EQ(CountEvents(1), 1);
  EXPECT_EQ(CountEvents(0), 1);
  a->SetSpriteIndex(s); // the new object has no sprite
  events.clear();
  // Instance a covers 0 to 9 and b covers 5 to 14, so 7, 7 lies in both. Destroying only marks
  // them, which is why the pointers can still be read below.
  Command_PositionDestroy(7, 7);
  EXPECT_EQ(CountEvents(1), 2);
  EXPECT_TRUE(a->IsMarked() && b->IsMarked());
  // An unknown sprite index is ignored and the current sprite stays.
  Command_SetSprite(b, 77);
  EXPECT_EQ(b->GetSpriteIndex(), s);
}

} // namespace
