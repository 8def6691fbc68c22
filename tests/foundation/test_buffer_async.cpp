/*
 * Checks buffer saves and loads that are requested by script calls and carried out later. A call
 * only records the work; Async_Tick then touches the files or buffers and calls CollectEvent,
 * which copies the event's map entries into a list for comparison. Calls between a group begin and
 * a group end are gathered into one request with one id and one event. The open group is state
 * kept between calls, so the misuse tests also check what a refused call leaves behind.
 */
#include "Files/Buffer/Buffer_Async.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Async.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "buffer_builtin_fixture.h"
#include "buffer_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qftest::BufferBuiltinTest;
using qftest::HexBytes;

// Copied from the event's map while it still exists. The field keys is the number of entries in
// the map, so an unexpected extra entry shows up too.
struct Event {
  int subtype, id, status, error, keys;
};
std::vector<Event> g_events;

// Gives -99 for a missing entry or one that is not a real, which cannot be confused with the
// status and error values of 0 and 1.
double MapReal(CDS_Map *map, const char *key) {
  ScriptValue k = MakeString(key);
  DS_MapEntry *e = map->Find(&k);
  FreeValue(k);
  return e != nullptr && KindOf(e->value) == static_cast<int>(KIND_REAL) ? e->value.real : -99;
}

// Stands in for the object layer's pass: reads the event's map while it runs.
void CollectEvent(int subtype) {
  CDS_Map *map = DS_GetMap(AsyncLoadMap);
  // A failed assertion leaves only this function, so the event is then missing from the list and
  // the test's own count fails as well.
  ASSERT_NE(map, nullptr);
  g_events.push_back({subtype, static_cast<int>(MapReal(map, "id")), static_cast<int>(MapReal(map, "status")),
                      static_cast<int>(MapReal(map, "error")), map->Size()});
}

class AsyncTest : public BufferBuiltinTest {
protected:
  void SetUp() override {
    BufferBuiltinTest::SetUp();
    g_events.clear();
    g_AsyncEventHandler = CollectEvent;
  }
  // Ticks first, so that requests left by a test run while CollectEvent and the base fixture are
  // still in place. The real handler returns only after that.
  void TearDown() override {
    Async_Tick();
    g_AsyncEventHandler = HandleAsyncEvent;
    BufferBuiltinTest::TearDown();
  }
  int Filled(const char *bytes) {
    // The length leaves out the closing zero, so the buffer holds just the letters: "payload"
    // makes 7 bytes.
    int n = static_cast<int>(std::strlen(bytes));
    int h = Create(n, buffer_fixed, 1);
    std::memcpy(GetBuffer(h)->data, bytes, static_cast<size_t>(n));
    return h;
  }
};

TEST_F(AsyncTest, SingleSaveRunsAtTheNextStep) {
  int b = Filled("payload");
  // The arguments are the buffer, the file name, the offset and the size, here the whole buffer.
  int id = static_cast<int>(Call("buffer_save_async", {R(b), S("one.sav"), R(0), R(7)}).real);
  EXPECT_GE(id, 0);
  EXPECT_EQ(AsyncSaveLoad_PendingRequests(), 1);
  // Nothing is written before the tick. A save outside a group goes into the folder "default".
  EXPECT_EQ(ReadSave("default/one.sav"), "");
  Async_Tick();
  EXPECT_EQ(ReadSave("default/one.sav"), "payload");
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].subtype, 72);
  // The three entries are id, status and error.
  EXPECT_EQ(g_events[0].keys, 3);
  EXPECT_EQ(g_events[0].id, id);
  EXPECT_EQ(g_events[0].status, 1);
  EXPECT_EQ(g_events[0].error, 0);
  EXPECT_EQ(AsyncSaveLoad_PendingRequests(), 0);
  EXPECT_EQ(AsyncLoadMap, -1);
}

TEST_F(AsyncTest, SaveThenLoadDeliversEvent72WithItsMap) {
  int b = Filled("round trip");
  int saveId = static_cast<int>(Call("buffer_save_async", {R(b), S("rt.sav"), R(0), R(10)}).real);
  Async_Tick();
  // One byte is too small for the file, so the load has to enlarge the buffer to 10.
  int into = Create(1, buffer_grow, 1);
  // A size of -1 loads the whole file.
  int loadId = static_cast<int>(Call("buffer_load_async", {R(into), S("rt.sav"), R(0), R(-1)}).real);
  // Both come from the one request counter.
  EXPECT_EQ(loadId, saveId + 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(GetBuffer(into)->Data()), 1), std::string(1, '\0'));
  Async_Tick();
  ASSERT_EQ(g_events.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(g_events[i].subtype, 72);
    EXPECT_EQ(g_events[i].keys, 3);
    EXPECT_EQ(g_events[i].id, i == 0 ? saveId : loadId);
    EXPECT_EQ(g_events[i].status, 1);
    EXPECT_EQ(g_events[i].error, 0);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(GetBuffer(into)->Data()), 10), "round trip");
  EXPECT_EQ(AsyncLoadMap, -1);
}

TEST_F(AsyncTest, EventMapIsDestroyedAfterTheEvent) {
  // Static so that the handler, a lambda without captures, can set it. It is reset below in case
  // the test is repeated.
  static int seen;
  seen = -1;
  g_AsyncEventHandler = [](int) { seen = AsyncLoadMap; };
  int b = Filled("x");
  Call("buffer_save_async", {R(b), S("m.sav"), R(0), R(1)});
  Async_Tick();
  // A number of 0 or more shows that there was a map during the event; the lookup below shows that
  // it is gone afterwards.
  ASSERT_GE(seen, 0);
  EXPECT_EQ(DS_GetMap(seen), nullptr);
  EXPECT_EQ(AsyncLoadMap, -1);
}

TEST_F(AsyncTest, SaveBytesAreTakenWhenCalled) {
  int b = Filled("abcd");
  Call("buffer_save_async", {R(b), S("early.sav"), R(1), R(2)});
  // Changing and deleting the buffer after the call must not matter. Bytes read at the tick would
  // give "Xc", or nothing, instead of "bc".
  GetBuffer(b)->data[1] = 'X';
  DeleteBuffer(b);
  Async_Tick();
  EXPECT_EQ(ReadSave("default/early.sav"), "bc");
  EXPECT_EQ(g_events.at(0).status, 1);
}

TEST_F(AsyncTest, GroupSaveAndLoad) {
  int a = Filled("AAAA"), b = Filled("BB");
  Call("buffer_async_group_begin", {S("slots")});
  // Inside a group a call returns -1 and no request is pending yet. The one id for the group comes
  // from the group end.
  EXPECT_EQ(Call("buffer_save_async", {R(a), S("a.sav"), R(0), R(4)}).real, -1);
  EXPECT_EQ(Call("buffer_save_async", {R(b), S("b.sav"), R(0), R(2)}).real, -1);
  EXPECT_EQ(AsyncSaveLoad_PendingRequests(), 0);
  int id = static_cast<int>(Call("buffer_async_group_end", {}).real);
  EXPECT_GE(id, 0);
  Async_Tick();
  EXPECT_EQ(ReadSave("slots/a.sav"), "AAAA");
  EXPECT_EQ(ReadSave("slots/b.sav"), "BB");
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].id, id);
  EXPECT_EQ(g_events[0].status, 1);

  // Two bytes, loaded at offset 1 with the 4 bytes of a.sav: 1 + 4 = 5, so the buffer grows and
  // its first byte stays 0. The other load takes only 1 of the 2 bytes of b.sav.
  int into = Create(2, buffer_fixed, 1);
  int other = Create(1, buffer_fixed, 1);
  Call("buffer_async_group_begin", {S("slots")});
  Call("buffer_load_async", {R(into), S("a.sav"), R(1), R(-1)});
  Call("buffer_load_async", {R(other), S("b.sav"), R(0), R(1)});
  int loadId = static_cast<int>(Call("buffer_async_group_end", {}).real);
  Async_Tick();
  EXPECT_EQ(g_events.back().id, loadId);
  EXPECT_EQ(g_events.back().status, 1);
  // A load grows the receiving buffer, fixed or not.
  EXPECT_EQ(HexBytes(*GetBuffer(into)), "00 41 41 41 41");
  EXPECT_EQ(HexBytes(*GetBuffer(other)), "42");
}

TEST_F(AsyncTest, SameNameTwiceKeepsTheFirstAdded) {
  int a = Filled("first"), b = Filled("second");
  Call("buffer_async_group_begin", {S("g")});
  Call("buffer_save_async", {R(a), S("same.sav"), R(0), R(5)});
  // Adding the name again does not replace the earlier entry: the file ends up with the 5 bytes of
  // "first".
  Call("buffer_save_async", {R(b), S("same.sav"), R(0), R(6)});
  Call("buffer_async_group_end", {});
  Async_Tick();
  EXPECT_EQ(ReadSave("g/same.sav"), "first");
}

TEST_F(AsyncTest, LoadFailuresGiveStatusZero) {
  int b = Filled("keep");
  Call("buffer_load_async", {R(b), S("nowhere.sav"), R(0), R(-1)});
  Async_Tick();
  ASSERT_EQ(g_events.size(), 1u);
  // A failed load shows in status alone; error stays 0. The receiving buffer keeps its bytes.
  EXPECT_EQ(g_events[0].status, 0);
  EXPECT_EQ(g_events[0].error, 0);
  EXPECT_EQ(HexBytes(*GetBuffer(b)), "6B 65 65 70");

  // The bare name is tried when the group folder does not have it.
  WriteSave("bare.sav", "zz");
  Call("buffer_load_async", {R(b), S("bare.sav"), R(0), R(-1)});
  Async_Tick();
  EXPECT_EQ(g_events.back().status, 1);
  // Only the two bytes loaded are replaced, and the rest of "keep" stays.
  EXPECT_EQ(HexBytes(*GetBuffer(b)), "7A 7A 65 70");

  // A buffer deleted before the request runs is never written.
  int gone = Filled("xx");
  Call("buffer_load_async", {R(gone), S("bare.sav"), R(0), R(-1)});
  DeleteBuffer(gone);
  int reused = Filled("yy"); // the same slot, another buffer
  // The new buffer has the same handle as the deleted one, so the request must recognise the
  // buffer itself and not go by the number.
  EXPECT_EQ(reused, gone);
  Async_Tick();
  EXPECT_EQ(g_events.back().status, 0);
  EXPECT_EQ(HexBytes(*GetBuffer(reused)), "79 79");

  // The file exists, so it is the negative offset that makes this load fail.
  Call("buffer_load_async", {R(b), S("bare.sav"), R(-2), R(-1)});
  Async_Tick();
  EXPECT_EQ(g_events.back().status, 0);
}

TEST_F(AsyncTest, BadSaveRangesAndNamesFail) {
  int b = Filled("abc");
  // The buffer has 3 bytes, so a size of 4 is refused, not cut short. A size of -1 means the whole
  // file for a load but is an error for a save. Each bad request still delivers its event, with
  // status 0.
  struct Case {
    int handle, offset, size;
    const char *name;
  } cases[] = {
      {b, 0, 4, "long.sav"},
      {b, -1, 2, "neg.sav"},
      {b, 1, -1, "negsize.sav"},
      {999, 0, 1, "nobuffer.sav"},
      {b, 0, 3, "../../../escape.sav"},
  };
  for (const Case &c : cases) {
    Call("buffer_save_async", {R(c.handle), S(c.name), R(c.offset), R(c.size)});
    Async_Tick();
    EXPECT_EQ(g_events.back().status, 0) << c.name;
  }
  EXPECT_EQ(ReadSave("default/long.sav"), "");
  // Three steps up from .config/G/default is the home folder, so this is where the last name would
  // have ended up.
  EXPECT_EQ(qftest::ReadFile(m_home.Path() + "/escape.sav"), "");
  // The other entries of a request are still written.
  Call("buffer_async_group_begin", {S("mixed")});
  Call("buffer_save_async", {R(999), S("bad.sav"), R(0), R(1)});
  Call("buffer_save_async", {R(b), S("good.sav"), R(0), R(3)});
  Call("buffer_async_group_end", {});
  Async_Tick();
  // One failed entry sets the status of the whole request to 0, so status 0 does not mean that
  // nothing was written.
  EXPECT_EQ(g_events.back().status, 0);
  EXPECT_EQ(ReadSave("mixed/good.sav"), "abc");
}

TEST_F(AsyncTest, GroupMisuseIsFatal) {
  int b = Filled("x");
  Call("buffer_async_group_begin", {S("my saves")});
  EXPECT_TRUE(Reported("Group name should not contain whitespace or slash characters."));
  Call("buffer_async_group_begin", {S("a/b")});
  EXPECT_TRUE(Reported("Group name should not contain whitespace or slash characters."));
  // The refused names opened no group, so this end has nothing to match.
  EXPECT_EQ(Call("buffer_async_group_end", {}).real, -1);
  EXPECT_TRUE(Reported("no matching buffer_group_begin"));

  Call("buffer_async_group_begin", {S("g1")});
  Call("buffer_async_group_begin", {S("g2")});
  EXPECT_TRUE(Reported("only one buffer group at a time"));
  // The second begin was refused but g1 is still open. It has no entries, so ending it reports
  // that instead of a missing begin.
  EXPECT_EQ(Call("buffer_async_group_end", {}).real, -1);
  EXPECT_TRUE(Reported("no content in group to save"));

  Call("buffer_async_group_begin", {S("g3")});
  Call("buffer_save_async", {R(b), S("s.sav"), R(0), R(1)});
  // Every call in a group returns -1, so the report is what shows the refusal. The group keeps its
  // first save, which is written below.
  EXPECT_EQ(Call("buffer_load_async", {R(b), S("s.sav"), R(0), R(1)}).real, -1);
  EXPECT_TRUE(Reported("mixing async save and loads in the same group"));
  int id = static_cast<int>(Call("buffer_async_group_end", {}).real);
  EXPECT_GE(id, 0);
  Async_Tick();
  EXPECT_EQ(ReadSave("g3/s.sav"), "x");
}

// The prefix entries of the real white list, oldest first.
std::vector<std::string> WhitelistedPrefixes() {
  std::vector<std::string> prefixes;
  // Entries are met newest first, so each one is put at the front of the result to give the order
  // in which they were added.
  for (const WhitelistEntry *e = g_FileWhitelist; e != nullptr; e = e->next)
    if (e->prefix) prefixes.insert(prefixes.begin(), e->text);
  return prefixes;
}

TEST_F(AsyncTest, GroupOptions) {
  // The list in use is set aside so that the count below covers only entries added here. It is put
  // back at the end.
  WhitelistEntry *kept = g_FileWhitelist;
  g_FileWhitelist = nullptr;
  EXPECT_EQ(Call("buffer_async_group_option", {S("showdialog"), R(1)}).real, 1);
  EXPECT_EQ(Call("buffer_async_group_option", {S("subtitle"), S("Saving")}).real, 1);
  EXPECT_EQ(Call("buffer_async_group_option", {S("slottitle"), R(3)}).real, 1);
  // This option returns 0 although it takes effect: its text becomes a prefix entry in the white
  // list. The number passed next adds nothing, so one entry is expected.
  EXPECT_EQ(Call("buffer_async_group_option", {S("temprloc"), S("/tmp/x/")}).real, 0);
  EXPECT_EQ(Call("buffer_async_group_option", {S("temprloc"), R(5)}).real, 0);
  EXPECT_EQ(Call("buffer_async_group_option", {S("savepadindex"), R(2)}).real, 0);
  EXPECT_EQ(Call("buffer_async_group_option", {S("saveslotsize"), R(2)}).real, 0);
  std::vector<std::string> whitelisted = WhitelistedPrefixes();
  ASSERT_EQ(whitelisted.size(), 1u);
  EXPECT_EQ(whitelisted[0], "/tmp/x/");
  testing::internal::CaptureStdout();
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("buffer_async_group_option", &index));
  const char *name;
  BuiltinFunction fn;
  int argc;
  GetBuiltinInfo(index, &name, &fn, &argc);
  ScriptValue args[2] = {MakeString("bogus"), MakeReal(1)};
  // Starts at -1 so that the 0 below is known to be set by the function.
  ScriptValue r = MakeReal(-1);
  fn(r, nullptr, nullptr, 2, args);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.real, 0);
  EXPECT_NE(out.find("unknown option bogus passed to F_BUFFER_Async_Group_Option\n"), std::string::npos);
  FreeValue(args[0]);
  Whitelist_Free(&g_FileWhitelist);
  g_FileWhitelist = kept;
}

} // namespace
