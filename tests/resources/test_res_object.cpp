// Object definitions read and changed at run time: settings, ancestry and
// parents, and objects added and deleted while their instances live on.
#include "res_fixture_obj.h"

#include "Files/Object/Object_EventPasses.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Room/Room_Main.h"

#include <algorithm>
#include <string>
#include <vector>

namespace resobj {
namespace {

// Loads a small hand-made game and checks how changes to object definitions reach the instances
// that already exist. PARENT stands above CHILD, and CHILD above KEEPER and GRAND; OTHER and PLAIN
// begin without relatives. Handlers on shared code slots note the id of each instance they run
// for, and the tests compare these notes, the per-object instance lists and the built-ins'
// answers. Tests that need live instances call Start first, and let EndPass settle destroyed,
// changed or deactivated instances before counting. A deleted object with remaining instances is
// counted by Object_RetiredCount until the last one lets go.
enum Objects { PARENT, CHILD, OTHER, KEEPER, GRAND, PLAIN, OBJECT_COUNT };
// Links archive events to C++ handlers: Ev puts a slot number into an event and On hangs a handler
// on the same number, so all step events here end in one handler.
enum Slots { STEP = 1, COLLIDE, DRAW, DESTROY };
constexpr int kCarriedId = 100005;
// The sprite callback below captures nothing, so it finds the running test's list through this
// pointer, which is set only while RunFrame draws.
std::vector<int> *g_Sprites = nullptr;

class ObjectBuiltins : public ResObjTest {
protected:
  void SetUp() override {
    ResObjTest::SetUp();
    qfarchive::Game game;
    game.pageEntries.resize(1);
    game.sprites = {BoxSprite(16, 16)};
    game.objects.resize(OBJECT_COUNT);
    const char *names[] = {"obj_parent", "obj_child", "obj_other", "obj_keeper", "obj_grand", "obj_plain"};
    for (int i = 0; i < OBJECT_COUNT; ++i) {
      game.objects[i].name = names[i];
      game.objects[i].sprite = 0;
    }
    game.objects[PARENT].events = {Ev(3, 0, STEP)};
    game.objects[CHILD].parent = PARENT;
    game.objects[CHILD].depth = -5;
    game.objects[CHILD].solid = true;
    // The second number of the collision event is the object hit, OTHER. GRAND gets no events of
    // its own and depends on inheriting these.
    game.objects[CHILD].events = {Ev(1, 0, DESTROY), Ev(3, 0, STEP), Ev(4, OTHER, COLLIDE), Ev(8, 0, DRAW)};
    game.objects[OTHER].depth = 10;
    game.objects[KEEPER].persistent = true;
    game.objects[KEEPER].parent = CHILD;
    game.objects[KEEPER].events = {Ev(3, 0, STEP)};
    game.objects[GRAND].parent = CHILD;
    game.objects[PLAIN].sprite = -1;
    game.objects[PLAIN].depth = 7;
    game.objects[PLAIN].usesPhysics = true;
    qfarchive::Room first, second;
    first.name = "rm_first";
    // Being persistent, the first room keeps its instances while the game is elsewhere; some tests
    // change or delete objects in that time.
    first.persistent = true;
    first.instances = {At(CHILD, 10, 10, 100001), At(CHILD, 200, 10, 100002),       At(PARENT, 300, 300, 100003),
                       At(OTHER, 12, 12, 100004), At(KEEPER, 400, 400, kCarriedId), At(GRAND, 500, 10, 100006)};
    second.name = "rm_second";
    second.instances = {At(OTHER, 50, 50, 100010)};
    game.rooms = {first, second};
    game.header.roomOrder = {0, 1};
    game.header.lastInstanceId = 100020;
    ASSERT_TRUE(Load(game));
    On(STEP, [this](CInstance *self, CInstance *) { stepped.push_back(self->i_id); });
    On(COLLIDE, [this](CInstance *self, CInstance *) { collided.push_back(self->i_id); });
    On(DRAW, [this](CInstance *self, CInstance *) { drawn.push_back(self->i_id); });
    On(DESTROY, [this](CInstance *self, CInstance *) { destroyed.push_back(self->i_id); });
  }

  static CInstance *Id(int id) { return Instance_Find(id); }
  static double Count(int object) { return Num("instance_number", {R(object)}); }
  // Runs the built-in as the instance itself. A failed ASSERT ends only this helper, not the test
  // that called it.
  static void Destroy(int id) {
    CInstance *inst = Id(id);
    ASSERT_NE(inst, nullptr) << id;
    Num("instance_destroy", {}, inst);
  }
  // A whole frame's worth of event passes and drawing over the current room.
  void RunFrame() {
    HandleStep(0);
    HandleCollision();
    EndPass();
    g_RoomDrawCalls = {};
    g_Sprites = &sprites;
    g_RoomDrawCalls.drawInstanceSprite = [](CInstance *i, bool) { g_Sprites->push_back(i->i_id); };
    // Makes each active instance visible so that none is missing from the drawing for that reason.
    // This alters the instances, so visibility has to be checked before a frame is run.
    for (CInstance *p = Room_Current()->GetActiveList()->GetFirst(); p != nullptr; p = p->GetNext())
      p->i_visible = true;
    DrawTheRoom({0, 0, 640, 480});
    g_RoomDrawCalls = {};
    g_Sprites = nullptr;
  }
  static void GoTo(int room) {
    RoomChangeCode = room;
    SwitchRoom(room);
  }
  // Sorted, so the order of filing does not matter; duplicates are kept, so an instance filed
  // twice on a list fails the comparison.
  static std::vector<int> IdsOf(SLinkedList<CInstance> &list) {
    std::vector<int> ids;
    for (SLinkedListNode<CInstance> *n = list.m_pFirst; n != nullptr; n = n->m_pNext) ids.push_back(n->m_pObj->i_id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // These only grow, frame after frame; a test that wants just the new entries clears the list
  // first.
  std::vector<int> stepped, collided, drawn, destroyed, sprites;
};

using Ids = std::vector<int>;

TEST_F(ObjectBuiltins, GettersOfEveryField) {
  struct Case {
    const char *name;
    double object, expected;
  };
  // Index 40 is past the table and gives -1 from the getters, but 0 from object_exists. Fractional
  // indices round with halves to even: 0.5 becomes 0, PARENT with depth 0, where rounding up would
  // reach CHILD and answer -5.
  const Case cases[] = {
      {"object_exists", CHILD, 1},
      {"object_exists", 40, 0},
      {"object_exists", -1, 0},
      {"object_get_sprite", CHILD, 0},
      {"object_get_sprite", PLAIN, -1},
      {"object_get_sprite", 40, -1},
      {"object_get_mask", CHILD, -1},
      {"object_get_depth", CHILD, -5},
      {"object_get_depth", 40, -1},
      {"object_get_depth", PLAIN, 7},
      {"object_get_parent", CHILD, PARENT},
      {"object_get_parent", PARENT, -1},
      {"object_get_parent", 40, -1},
      {"object_get_solid", CHILD, 1},
      {"object_get_solid", PARENT, 0},
      {"object_get_solid", 40, -1},
      {"object_get_visible", CHILD, 1},
      {"object_get_visible", 40, -1},
      {"object_get_persistent", KEEPER, 1},
      {"object_get_persistent", CHILD, 0},
      {"object_get_persistent", 40, -1},
      {"object_get_physics", PLAIN, 1},
      {"object_get_physics", CHILD, 0},
      {"object_get_physics", 40, -1},
      {"object_get_depth", 0.5, 0},
      {"object_get_depth", 1.5, 10}, // 1.5 rounds to 2 (OTHER)
  };
  for (const Case &c : cases) EXPECT_EQ(Num(c.name, {R(c.object)}), c.expected) << c.name << "(" << c.object << ")";
  EXPECT_EQ(Text("object_get_name", {R(CHILD)}), "obj_child");
  EXPECT_EQ(Text("object_name", {R(GRAND)}), "obj_grand");
  EXPECT_EQ(Text("object_get_name", {R(40)}), "<undefined>");
}

TEST_F(ObjectBuiltins, AncestryTable) {
  struct Case {
    double a, b, expected;
  };
  // An object is not its own ancestor, -1 counts as an ancestor even of the parentless PARENT, and
  // a missing first object answers -1. GRAND reaches PARENT in two links, by way of CHILD.
  const Case cases[] = {{CHILD, PARENT, 1}, {PARENT, CHILD, 0}, {CHILD, CHILD, 0}, {CHILD, -1, 1},
                        {PARENT, -1, 1},    {GRAND, PARENT, 1}, {GRAND, CHILD, 1}, {GRAND, OTHER, 0},
                        {40, PARENT, -1},   {OTHER, PARENT, 0}};
  for (const Case &c : cases) EXPECT_EQ(Num("object_is_ancestor", {R(c.a), R(c.b)}), c.expected) << c.a << "," << c.b;
}

TEST_F(ObjectBuiltins, SettersStoreAndLaterInstancesTakeThem) {
  Start();
  Num("object_set_sprite", {R(PLAIN), R(999)});
  EXPECT_EQ(Num("object_get_sprite", {R(PLAIN)}), 999);
  Num("object_set_mask", {R(PLAIN), R(0)});
  EXPECT_EQ(Num("object_get_mask", {R(PLAIN)}), 0);
  Num("object_set_depth", {R(PLAIN), R(2.9)});
  EXPECT_EQ(Num("object_get_depth", {R(PLAIN)}), 2);
  // The index 2.5 rounds to the even 2, while the depth is cut toward zero: -3.7 becomes -3, not
  // -4.
  Num("object_set_depth", {R(2.5), R(-3.7)}); // object 2, depth truncated
  EXPECT_EQ(Num("object_get_depth", {R(OTHER)}), -3);
  // Flags count as set from 0.5 up: 0.5 makes the object solid, 0.49 makes it invisible.
  Num("object_set_solid", {R(PARENT), R(0.5)});
  Num("object_set_visible", {R(PARENT), R(0.49)});
  Num("object_set_persistent", {R(PARENT), R(1)});
  EXPECT_EQ(Num("object_get_solid", {R(PARENT)}), 1);
  EXPECT_EQ(Num("object_get_visible", {R(PARENT)}), 0);
  EXPECT_EQ(Num("object_get_persistent", {R(PARENT)}), 1);
  // A setter of a missing object answers 0 and changes nothing.
  EXPECT_EQ(Num("object_set_depth", {R(40), R(5)}), 0);
  EXPECT_EQ(Num("object_set_sprite", {S("x"), R(5)}), 0); // a text index is object 0
  EXPECT_EQ(Num("object_get_sprite", {R(PARENT)}), 5);

  const int id = static_cast<int>(Num("instance_create", {R(0), R(0), R(PARENT)}));
  CInstance *made = Id(id);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->i_solid);
  EXPECT_FALSE(made->i_visible);
  EXPECT_TRUE(made->i_persistent);
  // Instances made before keep what they copied.
  EXPECT_FALSE(Id(100003)->i_solid);
  EXPECT_TRUE(Id(100003)->i_visible);
  const int plain = static_cast<int>(Num("instance_create", {R(0), R(0), R(PLAIN)}));
  ASSERT_NE(Id(plain), nullptr);
  EXPECT_EQ(Id(plain)->i_depth, 2.0f);
  EXPECT_EQ(Id(plain)->i_maskindex, 0);
}

TEST_F(ObjectBuiltins, AddedObjectsAndTheDeprecatedEventAdd) {
  const double added = Num("object_add");
  EXPECT_EQ(added, OBJECT_COUNT);
  EXPECT_EQ(Text("object_get_name", {R(added)}), "__newobject" + std::to_string(OBJECT_COUNT));
  EXPECT_EQ(Num("object_get_parent", {R(added)}), -1);
  EXPECT_EQ(Num("object_get_physics", {R(added)}), 0);
  EXPECT_EQ(Num("object_get_visible", {R(added)}), 1);
  TakeConsole();
  EXPECT_EQ(Num("object_event_add", {R(added), R(3), R(0), S("x = 1")}), 0);
  EXPECT_EQ(TakeConsole(), "object_event_add :: deprecated function\n");
  // The call only prints its notice; the new object has no step event afterwards.
  EXPECT_EQ(Object_Get(static_cast<int>(added))->GetOwnEvent(3, 0), nullptr);
}

TEST_F(ObjectBuiltins, EventClearKeepsTheEventAndABadTypeIsFatal) {
  EXPECT_EQ(Num("object_event_clear", {R(CHILD), R(3), R(0)}), 0);
  EXPECT_NE(Object_Get(CHILD)->GetOwnEvent(3, 0), nullptr);
  // Rules out an earlier room change request, so the one found below comes from the bad event
  // type.
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  Num("object_event_clear", {R(CHILD), R(12), R(0)});
  EXPECT_EQ(Error(), "Invalid event argument");
  EXPECT_NE(RoomChangeCode, ROOM_CHANGE_NONE);
}

TEST_F(ObjectBuiltins, SetParentTable) {
  struct Case {
    double object, parent;
    const char *error;
    double parentAfter;
  };
  // The rows build on one another: CHILD goes from PARENT to OTHER, then to none, then back to
  // PARENT. The parent index is cut, not rounded: 2.9 rounded would be 3, KEEPER, which is below
  // CHILD and so a cycle.
  const Case cases[] = {
      {PARENT, CHILD, "Creating a cycle in the parent relation.", -1},
      {PARENT, GRAND, "Creating a cycle in the parent relation.", -1},
      {CHILD, CHILD, "", PARENT}, // itself: nothing, silently
      {CHILD, 40, "Setting a non-existing parent.", PARENT},
      {40, PARENT, "", -1},    // no such object
      {CHILD, 2.9, "", OTHER}, // truncated to 2
      {CHILD, -7, "", -1},
      {CHILD, PARENT, "", PARENT},
  };
  for (const Case &c : cases) {
    Num("object_set_parent", {R(c.object), R(c.parent)});
    EXPECT_EQ(Error(), c.error) << c.object << "," << c.parent;
    EXPECT_EQ(Num("object_get_parent", {R(c.object)}), c.parentAfter) << c.object << "," << c.parent;
  }
  EXPECT_EQ(Num("object_get_parent", {R(PARENT)}), -1);
  EXPECT_EQ(Num("object_is_ancestor", {R(GRAND), R(PARENT)}), 1);
}

TEST_F(ObjectBuiltins, ANewParentGivesInheritedEventsAtOnce) {
  Start();
  Num("object_set_parent", {R(OTHER), R(PARENT)});
  stepped.clear();
  // 100004 is an OTHER, which has no step event itself, so it can step only through the one
  // inherited from PARENT.
  HandleStep(0);
  EXPECT_NE(std::find(stepped.begin(), stepped.end(), 100004), stepped.end());
}

// Only the first child overlaps the other object's instance (16-pixel boxes at
// (10,10) and (12,12)); the second child, the grandchild and the keeper are
// far from it, and the parent has no collision event.
TEST_F(ObjectBuiltins, ACollisionEventRunsForTheOverlappingInstanceOnly) {
  Start();
  RunFrame();
  EXPECT_EQ(collided, (Ids{100001}));
  // The grandchild inherits the event: moved onto the other instance, it runs it too.
  collided.clear();
  // With the first child gone, the moved grandchild is the only instance with the event that
  // touches the box at (12,12).
  Num("instance_destroy", {}, Id(100001));
  EndPass();
  Id(100006)->SetPosition(14, 14);
  RunFrame();
  EXPECT_EQ(collided, (Ids{100006}));
}

TEST_F(ObjectBuiltins, InstancesAreFiledUnderTheNewAncestorsOnly) {
  Start();
  CObject *parent = Object_Get(PARENT), *other = Object_Get(OTHER), *child = Object_Get(CHILD);
  EXPECT_EQ(IdsOf(parent->InstancesWithChildren()), (Ids{100001, 100002, 100003, kCarriedId, 100006}));
  // CHILD takes its whole branch along: its two instances, the keeper and the grandchild leave
  // PARENT's list, and OTHER's grows from 1 to 5.
  Num("object_set_parent", {R(CHILD), R(OTHER)});
  EXPECT_EQ(IdsOf(parent->InstancesWithChildren()), (Ids{100003}));
  EXPECT_EQ(IdsOf(other->InstancesWithChildren()), (Ids{100001, 100002, 100004, kCarriedId, 100006}));
  EXPECT_EQ(Count(PARENT), 1);
  EXPECT_EQ(Count(OTHER), 5);
  // Positions count from 0, so 4 is the fifth and last of OTHER's instances, and 1 is past
  // PARENT's only one.
  EXPECT_EQ(Num("instance_find", {R(OTHER), R(4)}) > 0, true);
  EXPECT_EQ(Num("instance_find", {R(PARENT), R(1)}), -4);

  // Destroys take them off exactly the lists they are on.
  Destroy(100001);
  Destroy(100006);
  EndPass();
  EXPECT_EQ(IdsOf(other->InstancesWithChildren()), (Ids{100002, 100004, kCarriedId}));
  EXPECT_EQ(IdsOf(child->InstancesWithChildren()), (Ids{100002, kCarriedId}));

  // No parent: the link goes too.
  Num("object_set_parent", {R(CHILD), R(-1)});
  EXPECT_EQ(Object_Get(CHILD)->GetParent(), nullptr);
  EXPECT_EQ(IdsOf(other->InstancesWithChildren()), (Ids{100004}));
  EXPECT_EQ(Count(OTHER), 1);
  EXPECT_EQ(Count(CHILD), 2);
  Destroy(100002);
  EndPass();
  EXPECT_EQ(Count(CHILD), 1);
  RunFrame();
}

TEST_F(ObjectBuiltins, DeactivatedInstancesRejoinUnderTheNewParent) {
  Start();
  // Called as the PARENT instance, which stays active. CHILD's descendants go too, which is why
  // PARENT's count drops from 5 to 1.
  Num("instance_deactivate_object", {R(CHILD)}, Id(100003));
  EndPass();
  EXPECT_EQ(Count(PARENT), 1);
  Num("object_set_parent", {R(CHILD), R(OTHER)});
  Num("instance_activate_all", {}, Id(100003));
  EndPass();
  EXPECT_EQ(Count(PARENT), 1);
  // 100004 and the four that came back: they are filed by the parent set while they were inactive.
  EXPECT_EQ(Count(OTHER), 5);
  EXPECT_EQ(IdsOf(Object_Get(PARENT)->InstancesWithChildren()), (Ids{100003}));
  Destroy(100002);
  EndPass();
  EXPECT_EQ(Count(OTHER), 4);
  RunFrame();
}

TEST_F(ObjectBuiltins, AParentChangeWhileTheRoomIsStoredHoldsWhenItComesBack) {
  Start();
  GoTo(1);
  // Of CHILD's branch only the persistent keeper has come along; the other three lie in the stored
  // room.
  Num("object_set_parent", {R(CHILD), R(OTHER)});
  GoTo(0);
  ASSERT_EQ(Run_CurrentRoomIndex(), 0);
  EXPECT_EQ(IdsOf(Object_Get(PARENT)->InstancesWithChildren()), (Ids{100003}));
  EXPECT_EQ(Count(OTHER), 5);
  Destroy(100001);
  Destroy(kCarriedId);
  EndPass();
  EXPECT_EQ(Count(OTHER), 3);
  RunFrame();
  GoTo(1);
  RunFrame();
}

TEST_F(ObjectBuiltins, DeleteMissingObjectReports) {
  EXPECT_EQ(Num("object_delete", {R(40)}), 0);
  EXPECT_EQ(Error(), "Trying to delete non-existing object.");
  EXPECT_EQ(Num("object_delete", {R(PLAIN)}), 1);
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Num("object_exists", {R(PLAIN)}), 0);
  EXPECT_EQ(Object_RetiredCount(), 0); // nothing pointed at it
  EXPECT_EQ(Num("object_delete", {R(PLAIN)}), 0);
  EXPECT_EQ(Error(), "Trying to delete non-existing object.");
}

TEST_F(ObjectBuiltins, DeletedObjectWithActiveInstancesStaysUntilTheLastGoes) {
  Start();
  EXPECT_EQ(Num("object_delete", {R(CHILD)}), 1);
  EXPECT_EQ(Num("object_exists", {R(CHILD)}), 0);
  EXPECT_EQ(Object_RetiredCount(), 1);
  EXPECT_EQ(Text("object_get_name", {R(CHILD)}), "<undefined>");
  // The descendants' instances left the deleted object's lists and those above it.
  EXPECT_EQ(IdsOf(Object_Get(PARENT)->InstancesWithChildren()), (Ids{100001, 100002, 100003}));
  EXPECT_EQ(Object_Get(GRAND)->GetParent(), nullptr);
  CInstance *a = Id(100001);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->i_object, nullptr);
  // The index no longer finds the object, but the instance still reaches the record through its
  // own pointer, so the record must last as long as the instance does.
  EXPECT_STREQ(a->i_object->GetName(), "obj_child");

  stepped.clear();
  collided.clear();
  RunFrame();
  RunFrame();
  // Its events are gone from the event lists, its collision with the other
  // object's instance too; the others' go on.
  EXPECT_EQ(std::count(stepped.begin(), stepped.end(), 100001), 0);
  EXPECT_EQ(collided, Ids{});
  EXPECT_GE(std::count(stepped.begin(), stepped.end(), 100003), 1);
  // Drawing went on past the instances whose record was taken out.
  EXPECT_GE(std::count(sprites.begin(), sprites.end(), 100004), 1);

  Destroy(100001);
  EndPass();
  // 100002 still points at the record, so one destroyed instance of two does not release it.
  EXPECT_EQ(Object_RetiredCount(), 1);
  Destroy(100002);
  EndPass();
  EXPECT_EQ(Object_RetiredCount(), 0);
  EXPECT_EQ(Id(100001), nullptr);
  RunFrame();
  GoTo(1);
  RunFrame();
}

TEST_F(ObjectBuiltins, DeletedObjectWithDeactivatedInstances) {
  Start();
  Num("instance_deactivate_object", {R(CHILD)}, Id(100003));
  EndPass();
  EXPECT_EQ(Num("object_delete", {R(CHILD)}), 1);
  // Inactive instances hold the deleted record just as active ones do.
  EXPECT_EQ(Object_RetiredCount(), 1);
  RunFrame();
  Num("instance_activate_all", {}, Id(100003));
  EndPass();
  RunFrame();
  EXPECT_EQ(Object_RetiredCount(), 1);
  ASSERT_NE(Id(100002), nullptr);
  Destroy(100001);
  Destroy(100002);
  EndPass();
  EXPECT_EQ(Object_RetiredCount(), 0);
  RunFrame();
}

TEST_F(ObjectBuiltins, DeletedObjectWithInstancesInAPersistentRoom) {
  Start();
  GoTo(1);
  ASSERT_EQ(Run_CurrentRoomIndex(), 1);
  // The object's instances are neither active nor in this room, yet lying in the stored room they
  // hold the record.
  EXPECT_EQ(Num("object_delete", {R(CHILD)}), 1);
  EXPECT_EQ(Object_RetiredCount(), 1);
  RunFrame();
  GoTo(0);
  ASSERT_EQ(Run_CurrentRoomIndex(), 0);
  ASSERT_NE(Id(100001), nullptr);
  RunFrame();
  // Storing and restoring the room once more must keep the instances' pointers to the deleted
  // object valid.
  GoTo(1);
  RunFrame();
  GoTo(0);
  Destroy(100001);
  Destroy(100002);
  EndPass();
  EXPECT_EQ(Object_RetiredCount(), 0);
  RunFrame();
}

TEST_F(ObjectBuiltins, DeletedObjectOfACarriedInstance) {
  Start();
  ASSERT_NE(Id(kCarriedId), nullptr);
  EXPECT_EQ(Num("object_delete", {R(KEEPER)}), 1);
  EXPECT_EQ(Object_RetiredCount(), 1);
  GoTo(1);
  CInstance *carried = Id(kCarriedId);
  ASSERT_NE(carried, nullptr);
  // The room switch carries the instance with its pointer to the deleted object intact.
  ASSERT_NE(carried->i_object, nullptr);
  EXPECT_STREQ(carried->i_object->GetName(), "obj_keeper");
  RunFrame();
  Destroy(kCarriedId);
  EndPass();
  EXPECT_EQ(Object_RetiredCount(), 0);
  RunFrame();
}

TEST_F(ObjectBuiltins, DeletingAParentLeavesTheChildrenUnfiledAndClean) {
  Start();
  EXPECT_EQ(Num("object_delete", {R(PARENT)}), 1);
  // The two answers differ: the link to the parent's record is gone, the number 0 stored in the
  // child is not.
  EXPECT_EQ(Object_Get(CHILD)->GetParent(), nullptr);
  EXPECT_EQ(Num("object_get_parent", {R(CHILD)}), PARENT); // the index stays
  RunFrame();
  // 100001 had also been filed under PARENT, so its removal has to work without that list.
  Destroy(100001);
  Destroy(100003);
  EndPass();
  RunFrame();
  GoTo(1);
}

TEST_F(ObjectBuiltins, AnInstanceChangedIntoADeletedObjectsNeighbourLetsGo) {
  Start();
  Num("object_delete", {R(CHILD)});
  Num("instance_change", {R(OTHER), R(0)}, Id(100001));
  Num("instance_change", {R(OTHER), R(0)}, Id(100002));
  EXPECT_EQ(Object_RetiredCount(), 1); // still filed on it until the pass ends
  EndPass();
  EXPECT_EQ(Object_RetiredCount(), 0);
  // 100004 and the two changed instances.
  EXPECT_EQ(Count(OTHER), 3);
  RunFrame();
}

} // namespace
} // namespace resobj
