// Maps: keys, iteration order, nesting marks and the map text form.
#include "DsTest.h"

#include <pthread.h>

#include <string>

#include "Platform/MemoryManager.h"

namespace dstest {
namespace {

// Runs the map built-ins by name and checks their answers, the order keys are visited in, what
// marked values do to the structures they name, and the text form. Most tests make maps with
// NewMap, change them through Call and read them back the same way. MapOf gives the map object for
// what built-ins hide, such as marks, nodes and the bucket count, and Exists tells whether a
// destroyed map took a nested structure with it. Several tables use fixed handles, so they rely on
// the container tables being empty at the start of each row.
class DsMap : public DsTest {
protected:
  CDS_Map *MapOf(double m) { return DS_MapTable.Get(static_cast<int>(m)); }
  bool Exists(double handle, int kind) { return Call("ds_exists", {R(handle), R(kind)}).IsReal(1); }
};

struct BucketCase {
  const char *what;
  Val key;
  uint32_t bucket;
};

// A default map has 4096 buckets, and the low 12 bits of the hash choose one: 0xCADBBE3D & 4095 is
// 0xE3D, or 3645. The visiting order and the written text follow from these numbers, so changing
// the hash would change both.
TEST_F(DsMap, KeyHashesPickTheBuckets) {
  Val abc = S("abc");
  EXPECT_EQ(DS_MapKeyHash(&abc.v), 0xCADBBE3Du);
  const BucketCase cases[] = {
      {"abc", S("abc"), 3645}, {"real 1.0", R(1.0), 3094}, {"id", S("id"), 2223}, {"status", S("status"), 2787}};
  for (const BucketCase &c : cases) EXPECT_EQ(DS_MapKeyHash(&c.key.v) & 4095u, c.bucket) << c.what;
  // A string value without text and an empty string hash alike, so as keys they fall into the same
  // bucket.
  Val nullText = S(nullptr), emptyText = S("");
  EXPECT_EQ(DS_MapKeyHash(&nullText.v), 0xFFFFFFFFu);
  EXPECT_EQ(DS_MapKeyHash(&emptyText.v), 0xFFFFFFFFu);
}

TEST_F(DsMap, AddReplaceAndSet) {
  double m = NewMap();
  EXPECT_TRUE(Call("ds_map_add", {R(m), S("k"), R(1)}).IsReal(1));
  // Adding a present key gives 0 and keeps the old value, as the lookup after it shows; replace is
  // the call that overwrites.
  EXPECT_TRUE(Call("ds_map_add", {R(m), S("k"), R(2)}).IsReal(0));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("k")}).IsReal(1));
  EXPECT_TRUE(Call("ds_map_replace", {R(m), S("k"), R(3)}).IsReal(1));
  // Here 0 means that the key was not there, not that nothing happened: the value is added all the
  // same.
  EXPECT_TRUE(Call("ds_map_replace", {R(m), S("new"), R(4)}).IsReal(0));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("new")}).IsReal(4));
  // With no old value to give back, set_post returns the new one. On the next call the key exists,
  // so the old 5 comes back while 6 is stored.
  EXPECT_TRUE(Call("ds_map_set_post", {R(m), S("absent"), R(5)}).IsReal(5));
  EXPECT_TRUE(Call("ds_map_set_post", {R(m), S("absent"), R(6)}).IsReal(5));
  EXPECT_TRUE(Call("ds_map_set_pre", {R(m), S("absent"), R(7)}).IsReal(7));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("absent")}).IsReal(7));
  // The keys are k, new and absent; the repeated writes added no second entry for any of them.
  EXPECT_TRUE(Call("ds_map_size", {R(m)}).IsReal(3));
  EXPECT_TRUE(Call("ds_map_exists", {R(m), S("k")}).IsReal(1));
  Call("ds_map_delete", {R(m), S("k")});
  EXPECT_TRUE(Call("ds_map_exists", {R(m), S("k")}).IsReal(0));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("k")}).IsUndefined());
  // Real keys are found by the same double.
  Call("ds_map_add", {R(m), R(0.25), S("quarter")});
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), R(0.25)}).IsText("quarter"));
  // set_pre gives the value even for a bad handle.
  EXPECT_TRUE(Call("ds_map_set_pre", {R(99), S("x"), R(8)}).IsReal(8));
  EXPECT_TRUE(SawBadHandle());
}

// The calls of game loops over maps (add, find_value, replace, delete) across
// the edges of their arguments. Map 0 holds k -> 1, t -> the string v and
// a -> an array; map 1 is destroyed; map 2 holds 2.5 -> 7 (a real key).
struct MapCallCase {
  const char *what;
  const char *builtin;
  std::vector<Val> args;
  Val result;
  const char *map0; // map 0's entries afterwards, in visiting order
  bool badHandle;
};

TEST_F(DsMap, EverydayCallsAcrossTheirEdges) {
  // Visiting order is by bucket, not by insertion: k, t and a are added in that order but come out
  // as a, t, k, and a new n comes last.
  const char *kMap0 = "a=? t=v k=1";
  // Handles round as they do for lists, so 1.5 passes over destroyed map 1 and reaches map 2. Keys
  // don't round: 2.5 + 1e-12 is a different double from 2.5 and is not found. An absent key gives
  // undefined with no report, and a bad handle gives real 0 with one.
  const MapCallCase cases[] = {
      {"find", "ds_map_find_value", {R(0), S("k")}, R(1), kMap0, false},
      {"find a text", "ds_map_find_value", {R(0), S("t")}, S("v"), kMap0, false},
      {"find an absent key", "ds_map_find_value", {R(0), S("x")}, U(), kMap0, false},
      {"find by a real where a text is", "ds_map_find_value", {R(0), R(1)}, U(), kMap0, false},
      {"find a real key", "ds_map_find_value", {R(2), R(2.5)}, R(7), kMap0, false},
      {"find a real key by a close real", "ds_map_find_value", {R(2), R(2.5 + 1e-12)}, U(), kMap0, false},
      {"find by a handle of 0.5", "ds_map_find_value", {R(0.5), S("k")}, R(1), kMap0, false},
      {"find by a handle of 1.5", "ds_map_find_value", {R(1.5), R(2.5)}, R(7), kMap0, false},
      {"find in a destroyed map", "ds_map_find_value", {R(1), S("k")}, R(0), kMap0, true},
      {"find by a text handle", "ds_map_find_value", {S("0"), S("k")}, R(0), kMap0, true},
      {"add", "ds_map_add", {R(0), S("n"), R(2)}, R(1), "a=? t=v k=1 n=2", false},
      {"add a present key", "ds_map_add", {R(0), S("k"), R(2)}, R(0), kMap0, false},
      {"add to a destroyed map", "ds_map_add", {R(1), S("n"), R(2)}, R(0), kMap0, true},
      {"replace a text by a real", "ds_map_replace", {R(0), S("t"), R(3)}, R(1), "a=? t=3 k=1", false},
      {"replace an array by a text", "ds_map_replace", {R(0), S("a"), S("w")}, R(1), "a=w t=v k=1", false},
      {"replace an absent key adds it", "ds_map_replace", {R(0), S("n"), S("w")}, R(0), "a=? t=v k=1 n=w", false},
      {"delete", "ds_map_delete", {R(0), S("t")}, R(0), "a=? k=1", false},
      {"delete the array", "ds_map_delete", {R(0), S("a")}, R(0), "t=v k=1", false},
      {"delete an absent key", "ds_map_delete", {R(0), S("x")}, R(0), kMap0, false},
      {"delete by a text handle", "ds_map_delete", {S("0"), S("k")}, R(0), kMap0, true},
      {"find by a handle of -1", "ds_map_find_value", {R(-1), S("k")}, R(0), kMap0, true},
      {"find by NaN", "ds_map_find_value", {R(NAN), S("k")}, R(0), kMap0, true},
      {"find past the table", "ds_map_find_value", {R(3), S("k")}, R(0), kMap0, true},
      {"find by an int32 handle", "ds_map_find_value", {Val(MakeInt32(0)), S("k")}, R(1), kMap0, false},
      {"find by a marked handle", "ds_map_find_value", {Marked(0, KIND_MARK_MAP), S("t")}, S("v"), kMap0, false},
      {"add by a handle of 0.5", "ds_map_add", {R(0.5), S("n"), R(2)}, R(1), "a=? t=v k=1 n=2", false},
      {"add by a text handle", "ds_map_add", {S("0"), S("n"), R(2)}, R(0), kMap0, true},
      {"delete in a destroyed map", "ds_map_delete", {R(1), S("k")}, R(0), kMap0, true},
      {"delete by an int64 handle", "ds_map_delete", {I64(0), S("k")}, R(0), "a=? t=v", false},
      {"exists by a handle of -1", "ds_map_exists", {R(-1), S("k")}, R(0), kMap0, true},
      {"size by a handle of 2.5", "ds_map_size", {R(2.5)}, R(1), kMap0, false},
  };
  for (const MapCallCase &c : cases) {
    Val array = Array({{1}});
    double m0 = NewMap();
    double m1 = NewMap();
    double m2 = NewMap();
    Call("ds_map_add", {R(m0), S("k"), R(1)});
    Call("ds_map_add", {R(m0), S("t"), S("v")});
    Call("ds_map_add", {R(m0), S("a"), array});
    Call("ds_map_add", {R(m2), R(2.5), R(7)});
    // Comes after the other maps are made, so that slot 1 stays free between two live maps instead
    // of being given out again.
    Call("ds_map_destroy", {R(m1)});
    Val result = CallArgs(c.builtin, c.args);
    EXPECT_EQ(Shown(result), Shown(c.result)) << c.what;
    EXPECT_EQ(SawBadHandle(), c.badHandle) << c.what;
    std::string entries;
    // Walks the nodes directly, so that checking map 0 doesn't depend on the built-ins under test.
    for (DS_MapNode *node = MapOf(m0)->FirstNode(); node != nullptr; node = MapOf(m0)->NextNode(node)) {
      // Anything that is not an array or a text is read as a real and cut to a whole number, so
      // the rows may store only whole reals in map 0.
      const ScriptValue &v = node->entry.value;
      std::string shown = v.kind == KIND_ARRAY    ? "?"
                          : v.kind == KIND_STRING ? v.str
                                                  : std::to_string(static_cast<int>(v.real));
      // The key is read as a text without a check of its kind. Rows that add to map 0 must
      // therefore use text keys; the real key lives in map 2.
      entries += (entries.empty() ? "" : " ") + std::string(node->entry.key.str) + "=" + shown;
    }
    EXPECT_EQ(entries, c.map0) << c.what;
    const bool arrayKept = entries.find('?') != std::string::npos;
    // As with lists, one reference belongs to the local Val and one to the entry; replacing or
    // deleting the entry has to give its reference back.
    EXPECT_EQ(array.v.arr->refCount, arrayKept ? 2 : 1) << c.what;
    // Resets the handles to start at 0, as the rows' literal handles need.
    DestroyAllContainers();
  }
}

// A destroyed map's handle is taken by the next map made: its everyday
// calls reach the new map, and none of the old one's keys.
TEST_F(DsMap, ReusedHandleNamesTheNewMap) {
  double old = NewMap();
  Call("ds_map_add", {R(old), S("k"), R(1)});
  Call("ds_map_destroy", {R(old)});
  EXPECT_EQ(Shown(Call("ds_map_find_value", {R(old), S("k")})), Shown(R(0)));
  EXPECT_TRUE(SawBadHandle());
  double reused = NewMap();
  ASSERT_EQ(reused, old);
  // The new map has no entry for k, so the answer changes from the bad handle's real 0 to
  // undefined; a 1 would be the old map's value.
  EXPECT_EQ(Shown(Call("ds_map_find_value", {R(old), S("k")})), Shown(U()));
  EXPECT_EQ(Call("ds_map_add", {R(old), S("k"), R(2)}).Real(), 1);
  EXPECT_EQ(Shown(Call("ds_map_find_value", {R(old), S("k")})), Shown(R(2)));
  Call("ds_map_delete", {R(old), S("k")});
  EXPECT_EQ(Call("ds_map_size", {R(old)}).Real(), 0);
  EXPECT_FALSE(SawBadHandle());
}

// Deleted entries' room is used again: a map whose keys come and go does not
// grow, keeps its visiting order, and gives everything back when destroyed.
TEST_F(DsMap, KeysThatComeAndGoReuseTheirRoom) {
  // Making and destroying one map first lets anything that is allocated once and kept be part of
  // the starting count.
  Call("ds_map_destroy", {R(NewMap())});
  const int64_t before = MemoryManager_TotalBytes();
  double m = NewMap();
  for (int i = 0; i < 40; ++i) Call("ds_map_add", {R(m), S(("k" + std::to_string(i)).c_str()), R(i)});
  // The level with 40 entries in place. The rounds below each delete one key and add it back, so
  // they must end on exactly this number.
  const int64_t full = MemoryManager_TotalBytes();
  for (int round = 0; round < 200; ++round) {
    const std::string key = "k" + std::to_string(round % 40);
    Call("ds_map_delete", {R(m), S(key.c_str())});
    EXPECT_TRUE(Call("ds_map_add", {R(m), S(key.c_str()), R(round)}).IsReal(1));
  }
  EXPECT_EQ(MemoryManager_TotalBytes(), full);
  EXPECT_TRUE(Call("ds_map_size", {R(m)}).IsReal(40));
  // The 200 rounds go over the 40 keys five times, so k7 was last written in round 4 * 40 + 7 =
  // 167; in the same way k39 holds 199.
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("k7")}).IsReal(167));
  // Every key was deleted and added again: the order is the plain create's.
  double fresh = NewMap();
  for (int i = 0; i < 40; ++i) Call("ds_map_add", {R(fresh), S(("k" + std::to_string(i)).c_str()), R(i)});
  Val a = Call("ds_map_find_first", {R(m)});
  Val b = Call("ds_map_find_first", {R(fresh)});
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(a.Text(), b.Text()) << i;
    a = Call("ds_map_find_next", {R(m), a});
    b = Call("ds_map_find_next", {R(fresh), b});
  }
  EXPECT_TRUE(a.IsUndefined());
  Call("ds_map_destroy", {R(fresh)});
  // A read gives the room back and takes what its entries need.
  {
    Val text = Call("ds_map_write", {R(m)});
    Call("ds_map_read", {R(m), text});
  }
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("k39")}).IsReal(199));
  Call("ds_map_clear", {R(m)});
  Call("ds_map_destroy", {R(m)});
  // By now a holds undefined and the text is gone, so any bytes above the starting count were kept
  // by the map.
  EXPECT_EQ(MemoryManager_TotalBytes(), before);
}

TEST_F(DsMap, IterationFollowsTheBuckets) {
  // Adds the two keys in both orders. The results must be the same, because id is in bucket 2223
  // and status in 2787.
  for (int order = 0; order < 2; ++order) {
    double m = NewMap();
    if (order == 0) {
      Call("ds_map_add", {R(m), S("status"), R(1)});
      Call("ds_map_add", {R(m), S("id"), R(2)});
    } else {
      Call("ds_map_add", {R(m), S("id"), R(2)});
      Call("ds_map_add", {R(m), S("status"), R(1)});
    }
    EXPECT_TRUE(Call("ds_map_find_first", {R(m)}).IsText("id"));
    EXPECT_TRUE(Call("ds_map_find_next", {R(m), S("id")}).IsText("status"));
    EXPECT_TRUE(Call("ds_map_find_next", {R(m), S("status")}).IsUndefined());
    EXPECT_TRUE(Call("ds_map_find_previous", {R(m), S("status")}).IsText("id"));
    EXPECT_TRUE(Call("ds_map_find_previous", {R(m), S("id")}).IsUndefined());
    EXPECT_TRUE(Call("ds_map_find_last", {R(m)}).IsText("status"));
    EXPECT_TRUE(Call("ds_map_find_next", {R(m), S("absent")}).IsUndefined());
    // Texts are written as hex bytes and reals as their bits, highest byte first, without the zero
    // bytes at the end: 2.0 is 40 and 1.0 is 3FF0. The leading 1 stands for a text key with a real
    // value.
    EXPECT_TRUE(Call("ds_map_write", {R(m)}).IsText("1:6964:40,1:737461747573:3FF0"));
    Call("ds_map_destroy", {R(m)});
  }
  double empty = NewMap();
  EXPECT_TRUE(Call("ds_map_find_first", {R(empty)}).IsUndefined());
  EXPECT_TRUE(Call("ds_map_find_last", {R(empty)}).IsUndefined());
}

struct FieldCase {
  const char *what;
  Val key, value;
  const char *text;
};

// The first digit tells which parts are texts: 1 is added for the key and 2 for the value, giving
// 0 to 3. A real 0 has only zero bytes, so its field is empty, just as for an empty text; the
// digit keeps the two apart.
TEST_F(DsMap, TextFormFields) {
  const FieldCase cases[] = {
      {"real to real", R(1), R(2), "0:3FF0:40"},
      {"text key, real 0.1", S("a"), R(0.1), "1:61:3FB999999999999A"},
      {"real 0 gives an empty field", S("z"), R(0), "1:7A:"},
      {"text value", R(2), S("hi"), "2:40:6869"},
      {"both texts, empty value", S("k"), S(""), "3:6B:"},
      {"marks are not written", S("m"), Marked(2, KIND_MARK_MAP), "1:6D:40"},
  };
  for (const FieldCase &c : cases) {
    double m = NewMap();
    Call("ds_map_add", {R(m), c.key, c.value});
    Val text = Call("ds_map_write", {R(m)});
    EXPECT_TRUE(text.IsText(c.text)) << c.what << ": " << text.Text();
    double r = NewMap();
    Call("ds_map_read", {R(r), text});
    // Writing the map that was read must give the same text, which covers the empty fields too.
    // The mark is gone after this trip, so the copy holds a plain 2.
    EXPECT_TRUE(Call("ds_map_write", {R(r)}).IsText(c.text)) << c.what;
    Call("ds_map_destroy", {R(m)});
    Call("ds_map_destroy", {R(r)});
  }
}

TEST_F(DsMap, ReadAppendsWithoutLookingKeysUp) {
  double m = NewMap();
  Call("ds_map_add", {R(m), S("old"), R(1)});
  // The text has the key k twice. Both entries are stored, hence the size of 2, and a lookup finds
  // the first, 1.0, not the later 2.0. What the map held before is dropped.
  Call("ds_map_read", {R(m), S("1:6B:3FF0,1:6B:40")});
  EXPECT_TRUE(Call("ds_map_size", {R(m)}).IsReal(2));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("k")}).IsReal(1.0));
  EXPECT_TRUE(Call("ds_map_exists", {R(m), S("old")}).IsReal(0));
  // An empty text is a valid form of an empty map, so it clears the map where a malformed one
  // would leave it alone.
  Call("ds_map_read", {R(m), S("")});
  EXPECT_TRUE(Call("ds_map_size", {R(m)}).IsReal(0));
  EXPECT_TRUE(Call("ds_map_write", {R(m)}).IsText(""));
}

TEST_F(DsMap, MalformedTextsLeaveTheMapAsItWas) {
  // In turn: a leading digit above 3, a character that is not hex, ten bytes for a real that has
  // room for eight, a fourth field, and a text with no fields.
  const char *bad[] = {"4:61:40", "1:6X:40", "0:0102030405060708090A:40", "1:61:40:50", "x"};
  double m = NewMap();
  Call("ds_map_add", {R(m), S("keep"), R(3)});
  for (const char *text : bad) {
    Call("ds_map_read", {R(m), S(text)});
    EXPECT_TRUE(Call("ds_map_size", {R(m)}).IsReal(1)) << text;
    EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("keep")}).IsReal(3)) << text;
  }
}

TEST_F(DsMap, RoundTripKeepsOrderAndTurnsOtherKindsIntoReals) {
  double m = NewMap();
  for (int i = 0; i < 20; ++i) {
    std::string key = "key" + std::to_string(i);
    Call("ds_map_add", {R(m), S(key.c_str()), i % 2 ? R(i) : S(key.c_str())});
  }
  // An int64 has no digit of its own in the text form; its 64 bits are written as if they were a
  // real's.
  Call("ds_map_add", {R(m), R(7.5), I64(12)});
  Val text = Call("ds_map_write", {R(m)});
  double r = NewMap();
  Call("ds_map_read", {R(r), text});
  EXPECT_TRUE(Call("ds_map_write", {R(r)}).IsText(text.Text().c_str()));
  EXPECT_TRUE(Call("ds_map_find_value", {R(r), S("key3")}).IsReal(3));
  EXPECT_TRUE(Call("ds_map_find_value", {R(r), S("key4")}).IsText("key4"));
  Val wasInt = Call("ds_map_find_value", {R(r), R(7.5)});
  EXPECT_EQ(wasInt.v.kind, KIND_REAL);
  // The bits come back unchanged under the real kind. The value is therefore the tiny double whose
  // bits are 12, not 12.0, and v64 is the way to see it.
  EXPECT_EQ(wasInt.v.v64, 12);
}

TEST_F(DsMap, NestedValueChecks) {
  NewList();
  NewList();
  double list = NewList(); // handle 2
  double m = NewMap();
  // The check rounds 2.5 to live list 2, but the entry keeps 2.5 as given, with the mark added.
  // Lists 0 and 1 exist only to bring the handle to 2.
  EXPECT_TRUE(Call("ds_map_add_list", {R(m), S("l"), R(2.5)}).IsReal(1));
  EXPECT_EQ(MapOf(m)->FindFirst()->value.kind, KIND_REAL | KIND_MARK_LIST);
  EXPECT_EQ(MapOf(m)->FindFirst()->value.real, 2.5);
  EXPECT_FALSE(SawBadHandle());
  EXPECT_TRUE(Call("ds_map_add_list", {R(m), S("t"), S("2")}).IsReal(0));
  EXPECT_NE(TakeConsole().find("Invalid list index for value"), std::string::npos);
  double gone = NewMap();
  Call("ds_map_destroy", {R(gone)});
  EXPECT_TRUE(Call("ds_map_add_map", {R(m), S("g"), R(gone)}).IsReal(0));
  EXPECT_NE(TakeConsole().find("Invalid map index for value"), std::string::npos);
  // The number names a live list, yet the value is already marked as a map, and a mark of the
  // wrong kind is refused.
  EXPECT_TRUE(Call("ds_map_add_list", {R(m), S("marked"), Marked(list, KIND_MARK_MAP)}).IsReal(0));
  EXPECT_NE(TakeConsole().find("Invalid list index for value"), std::string::npos);
  double inner = NewMap();
  // Replacing changes the mark along with the value: the entry was marked as a list and now has
  // only the map mark.
  EXPECT_TRUE(Call("ds_map_replace_map", {R(m), S("l"), R(inner)}).IsReal(1));
  Val key = S("l");
  DS_MapEntry *entry = MapOf(m)->Find(&key.v);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value.kind, KIND_REAL | KIND_MARK_MAP);
  Val shown = Call("ds_map_find_value", {R(m), S("l")});
  EXPECT_EQ(shown.v.kind, KIND_REAL);
  EXPECT_EQ(shown.Real(), inner);
  // The three refused adds left no entries behind.
  EXPECT_TRUE(Call("ds_map_size", {R(m)}).IsReal(1));
}

TEST_F(DsMap, DestroyTakesMarkedStructuresWithIt) {
  double list = NewList();
  double m = NewMap();
  Call("ds_map_add_list", {R(m), S("l"), R(list)});
  Call("ds_map_destroy", {R(m)});
  EXPECT_FALSE(Exists(list, DS_TYPE_LIST));

  // Deleting the key first, or reading a text over the map, leaves it alive.
  double l2 = NewList();
  double m2 = NewMap();
  Call("ds_map_add_list", {R(m2), S("l"), R(l2)});
  Call("ds_map_delete", {R(m2), S("l")});
  Call("ds_map_destroy", {R(m2)});
  EXPECT_TRUE(Exists(l2, DS_TYPE_LIST));
  double m3 = NewMap();
  Call("ds_map_add_list", {R(m3), S("l"), R(l2)});
  // The read drops the marked entry without following its mark, so nothing links the map to the
  // list any more.
  Call("ds_map_read", {R(m3), S("1:61:40")});
  Call("ds_map_destroy", {R(m3)});
  EXPECT_TRUE(Exists(l2, DS_TYPE_LIST));
}

TEST_F(DsMap, CopiedMarksNameTheSameStructures) {
  double list = NewList();
  double a = NewMap(), b = NewMap();
  Call("ds_map_add_list", {R(a), S("l"), R(list)});
  Call("ds_map_add", {R(b), S("dropped"), R(1)});
  Call("ds_map_copy", {R(b), R(a)});
  EXPECT_TRUE(Call("ds_map_exists", {R(b), S("dropped")}).IsReal(0));
  Call("ds_map_destroy", {R(b)});
  // Both maps were marked for one list, and destroying either is enough to destroy it. The other
  // map still holds the number, now the handle of a dead list.
  EXPECT_FALSE(Exists(list, DS_TYPE_LIST));
  EXPECT_TRUE(Call("ds_map_find_value", {R(a), S("l")}).IsReal(list));
  Call("ds_map_copy", {R(a), R(a)});
  EXPECT_TRUE(Call("ds_map_size", {R(a)}).IsReal(1));
}

TEST_F(DsMap, MapNestedInItselfClearsAndDestroysOnce) {
  double m = NewMap();
  double list = NewList();
  Call("ds_map_add_map", {R(m), S("self"), R(m)});
  Call("ds_map_add_list", {R(m), S("l"), R(list)});
  // A second key names the same list, so clearing meets it twice and must destroy it once. The key
  // self leads back to the map being cleared, which has to survive.
  Call("ds_map_add_list", {R(m), S("again"), R(list)});
  Call("ds_map_clear", {R(m)});
  EXPECT_TRUE(Exists(m, DS_TYPE_MAP));
  EXPECT_FALSE(Exists(list, DS_TYPE_LIST));
  EXPECT_TRUE(Call("ds_map_size", {R(m)}).IsReal(0));
  Call("ds_map_add_map", {R(m), S("self"), R(m)});
  Call("ds_map_destroy", {R(m)});
  EXPECT_FALSE(Exists(m, DS_TYPE_MAP));
  Call("ds_map_destroy", {R(m)}); // a freed slot is ignored silently
  EXPECT_FALSE(SawBadHandle());
}

TEST_F(DsMap, DeepNestingIsDestroyedWithoutDeepRecursion) {
  // A chain of maps each holding the next, destroyed on a thread whose stack
  // is far too small for one nested destruction per level.
  const int depth = 5000;
  // The middle and last maps are checked by number below, which assumes that the tables start
  // empty and the chain gets handles 0 to 4999.
  int first = DS_MapCreate();
  int previous = first;
  for (int i = 1; i < depth; ++i) {
    // One bucket is enough for a single key; 5000 maps with the default 4096 buckets each would
    // take far more memory.
    int next = DS_AllocMapIndex(CDS_Map::Create(1));
    Val key = S("next");
    // The mark is what makes destruction go on to the next map; a plain number would end the chain
    // here.
    Val value = Marked(next, KIND_MARK_MAP);
    DS_GetMap(previous)->Add(&key.v, &value.v);
    previous = next;
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 128 KiB over 5000 levels is about 26 bytes a level, less than nested calls could live on, so
  // recursion per level would overflow the stack.
  pthread_attr_setstacksize(&attributes, 128 * 1024);
  pthread_t thread;
  // pthread_create takes a plain function pointer, which only a lambda without captures converts
  // to. A static can be used inside it without being captured.
  static int s_first;
  s_first = first;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void *) -> void * {
                  DS_MapDestroy(s_first);
                  return nullptr;
                },
                nullptr),
            0);
  // Waits for the destruction to finish, as the checks below read the same tables.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_FALSE(Exists(first, DS_TYPE_MAP));
  EXPECT_FALSE(Exists(depth - 1, DS_TYPE_MAP));
  EXPECT_FALSE(Exists(depth / 2, DS_TYPE_MAP));
}

TEST_F(DsMap, BucketCountArgument) {
  double m = Call("ds_map_create", {R(16.9)}).Real();
  // The fraction is cut off: rounded to 17, the count would have to go up to the next power of
  // two, as 100 goes to 128.
  EXPECT_EQ(MapOf(m)->BucketCount(), 16);
  double odd = Call("ds_map_create", {R(100)}).Real();
  EXPECT_EQ(MapOf(odd)->BucketCount(), 128);
  // Zero buckets must still give a usable map; both keys are added and the second is looked up to
  // show it.
  double zero = Call("ds_map_create", {R(0)}).Real();
  Call("ds_map_add", {R(zero), S("a"), R(1)});
  Call("ds_map_add", {R(zero), S("b"), R(2)});
  EXPECT_TRUE(Call("ds_map_find_value", {R(zero), S("b")}).IsReal(2));
  EXPECT_EQ(MapOf(NewMap())->BucketCount(), 4096);
}

} // namespace
} // namespace dstest
