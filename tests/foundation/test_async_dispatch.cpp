/*
 * Checks how finished asynchronous requests become events, and how the file white list compares
 * paths. The dispatch tests install a recording handler, post tagged maps or whole request
 * records, run Async_Tick, and then compare what the handler saw with what is left in the list.
 * The recorder has to read the map during the event, because the map is gone once the tick
 * returns. The white list tests use no fixture: each builds and frees a list of its own.
 */
#include "Files/Function/Function_Data_Structures.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Async.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

// The tag is copied out as text during the event, so it can still be compared after the map is
// destroyed.
struct Seen {
  int subtype;
  int map;
  std::string tag;
};
std::vector<Seen> g_seen;
// Extra step that Watch runs after recording. SetUp clears it so that one test's hook cannot run
// in the next.
void (*g_during)(int subtype) = nullptr;

// Gives different markers for a missing map and for a map without a text under "tag", so a failed
// comparison shows which of the two happened.
std::string Tag(int map) {
  CDS_Map *m = DS_GetMap(map);
  if (m == nullptr) return "<none>";
  ScriptValue k = MakeString("tag");
  DS_MapEntry *e = m->Find(&k);
  FreeValue(k);
  return e != nullptr && KindOf(e->value) == static_cast<int>(KIND_STRING) ? e->value.str : "<no tag>";
}

// Records before calling the hook, because the hook may destroy the current map or post another
// event.
void Watch(int subtype) {
  g_seen.push_back({subtype, AsyncLoadMap, Tag(AsyncLoadMap)});
  if (g_during) g_during(subtype);
}

int TaggedMap(const char *tag) { return DS_MapCreateFromPairs(1, "tag", 0.0, tag); }

class Dispatch : public ::testing::Test {
protected:
  void SetUp() override {
    g_seen.clear();
    g_during = nullptr;
    g_AsyncEventHandler = Watch;
  }
  // Shutdown comes first, while Watch is still installed, so that requests left over from a test
  // are dropped before the real handler returns.
  void TearDown() override {
    Async_Shutdown();
    g_AsyncEventHandler = HandleAsyncEvent;
  }
};

TEST_F(Dispatch, NewestFirst) {
  // Posted as 75, 69, 72 and seen as 72, 69, 75: the last one posted is delivered first.
  Async_PostMapEvent(TaggedMap("system"), 75);
  Async_PostMapEvent(TaggedMap("steam"), 69);
  Async_PostMapEvent(TaggedMap("save"), 72);
  Async_Tick();
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0].subtype, 72);
  EXPECT_EQ(g_seen[0].tag, "save");
  EXPECT_EQ(g_seen[1].subtype, 69);
  EXPECT_EQ(g_seen[2].subtype, 75);
  for (const Seen &s : g_seen) EXPECT_EQ(DS_GetMap(s.map), nullptr) << s.tag;
  EXPECT_EQ(AsyncLoadMap, -1);
  EXPECT_EQ(Async_RequestList(), nullptr);
}

TEST_F(Dispatch, RefusedSubtypesLoseTheirMap) {
  // The ids are kept so that each map can be looked up after the tick, including the one posted
  // with 12, which the handler does not see.
  int maps[] = {TaggedMap("iap"), TaggedMap("net"), TaggedMap("low")};
  Async_PostMapEvent(maps[0], 66);
  Async_PostMapEvent(maps[1], 68);
  Async_PostMapEvent(maps[2], 12);
  Async_Tick();
  // The object pass itself refuses 66 and 68; below 60 nothing is asked.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].subtype, 68);
  EXPECT_EQ(g_seen[1].subtype, 66);
  for (int m : maps) EXPECT_EQ(DS_GetMap(m), nullptr);
}

TEST_F(Dispatch, AnEventPostedByAHandlerArrivesInTheSameTick) {
  // Posts only on 72. Without that condition the event 63 would post a further event, and so on
  // without end.
  g_during = [](int subtype) {
    if (subtype == 72) Async_PostMapEvent(TaggedMap("second"), 63);
  };
  Async_PostMapEvent(TaggedMap("first"), 72);
  Async_Tick();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].tag, "second");
  EXPECT_EQ(g_seen[1].subtype, 63);
}

TEST_F(Dispatch, AMapTheGameMadeInTheSameSlotSurvives) {
  // Static because a lambda used as a plain function pointer cannot capture a local. It is reset
  // below since it keeps its value if the test is repeated.
  static int replacement;
  replacement = -1;
  g_during = [](int) {
    DS_MapDestroy(AsyncLoadMap);
    replacement = TaggedMap("kept");
  };
  // The handler destroys this map and makes another that gets the same number. The dispatcher's
  // clean-up must therefore not go by the number alone, or it would destroy the game's new map.
  int map = TaggedMap("event");
  Async_PostMapEvent(map, 72);
  Async_Tick();
  ASSERT_EQ(replacement, map); // the lowest free slot is taken again
  EXPECT_EQ(Tag(replacement), "kept");
  DS_MapDestroy(replacement);
}

TEST_F(Dispatch, RecordsTakeConsecutiveIdsAndRunTheirWorker) {
  struct Worker {
    static void Frame(HTTP_REQ_CONTEXT *r) {
      // Counts ticks in bytesReceived: the first tick makes it 1, the second makes it 2 and
      // finishes the record.
      if (r->state != ASYNC_STATE_FINISHED && ++r->bytesReceived == 2) r->state = ASYNC_STATE_FINISHED;
    }
    // Hands the event's map back through the pointer and returns the subtype, 62, under which the
    // event is delivered.
    static int Process(HTTP_REQ_CONTEXT *r, void *, int *map) {
      *map = DS_MapCreateFromPairs(1, "id", static_cast<double>(r->id), nullptr);
      return 62;
    }
  };
  // Peeking does not use up an id: the first record still gets this one, the explicit take gets
  // the next, and the second record the one after.
  int first = Async_PeekRequestId();
  auto *a = new HTTP_REQ_CONTEXT("http://example.invalid/", 4, Worker::Process, nullptr, nullptr);
  EXPECT_EQ(a->id, first);
  EXPECT_EQ(a->httpStatus, 200);
  EXPECT_EQ(a->headersMap, -1);
  EXPECT_EQ(static_cast<unsigned char>(a->result[3]), 0xFF);
  EXPECT_STREQ(a->url, "http://example.invalid/");
  EXPECT_EQ(Async_TakeRequestId(), first + 1);
  auto *b = new HTTP_REQ_CONTEXT(nullptr, 0, Worker::Process, nullptr, nullptr);
  EXPECT_EQ(b->id, first + 2);
  a->perFrame = Worker::Frame;
  Async_Tick();
  ASSERT_EQ(g_seen.size(), 0u); // neither is finished yet
  // Finished by hand, as this record has no per-frame function. The other record reaches its count
  // of 2 in the same tick, so both events arrive together.
  b->state = ASYNC_STATE_FINISHED;
  Async_Tick();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].subtype, 62);
  EXPECT_EQ(Async_RequestList(), nullptr);
}

TEST_F(Dispatch, ShutdownDropsPendingRecordsAndTheirMaps) {
  int map = TaggedMap("never");
  Async_PostMapEvent(map, 72);
  // This record has no worker and is not finished, so shutdown must be able to drop it without
  // processing it.
  new HTTP_REQ_CONTEXT(nullptr, 16, nullptr, nullptr, nullptr);
  Async_Shutdown();
  EXPECT_EQ(Async_RequestList(), nullptr);
  EXPECT_EQ(DS_GetMap(map), nullptr);
  EXPECT_TRUE(g_seen.empty());
}

TEST(Whitelist, PlainAndPrefixEntries) {
  WhitelistEntry *list = nullptr;
  EXPECT_FALSE(Whitelist_Match(list, "/any"));
  Whitelist_Add(&list, "/data/File.txt", false);
  Whitelist_Add(&list, "/tmp/x/", true);
  // The two flags differ for the plain entry: it satisfies Whitelist_Match, but
  // Whitelist_MatchPrefix looks at prefix entries only. Case is ignored. A ".." standing as a
  // whole component is refused even under a listed prefix, while "a..b" is an ordinary name.
  struct Case {
    const char *path;
    bool match, prefixMatch;
  } cases[] = {
      {"/data/file.TXT", true, false}, {"/data/File.txt.bak", false, false},
      {"/TMP/X/a/b.sav", true, true},  {"/tmp/x/", true, true},
      {"/tmp/xy", false, false},       {"/tmp/x/../../etc/passwd", false, false},
      {"/tmp/x/..", false, false},     {"/tmp/x/a..b", true, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Whitelist_Match(list, c.path), c.match) << c.path;
    EXPECT_EQ(Whitelist_MatchPrefix(list, c.path), c.prefixMatch) << c.path;
  }
  Whitelist_Free(&list);
  EXPECT_EQ(list, nullptr);
}

TEST(Whitelist, PrefixesMatchWholeComponents) {
  WhitelistEntry *list = nullptr;
  // Added without a closing slash, the prefix takes in the folder itself and what lies below it,
  // but not "/data/directory", which merely starts with the same letters.
  Whitelist_Add(&list, "/data/dir", true);
  struct Case {
    const char *path;
    bool match;
  } cases[] = {
      {"/data/dir", true}, {"/data/dir/", true},     {"/DATA/Dir/f.txt", true}, {"/data/directory/f.txt", false},
      {"/data/di", false}, {"/data/dir.bak", false},
  };
  for (const Case &c : cases) EXPECT_EQ(Whitelist_Match(list, c.path), c.match) << c.path;
  Whitelist_Free(&list);
}

TEST(Whitelist, EntriesAlsoMatchInTheirResolvedForm) {
  // The file layer asks with resolved paths; an entry written through a
  // linked folder still takes in the files of its real folder.
  qftest::TempDir t;
  // The folders and the link exist before the entries are added, so there is something to resolve.
  // one.txt is not created, so its entry has to resolve through its folder alone.
  std::filesystem::create_directories(t.File("real/saves"));
  std::filesystem::create_symlink(t.File("real"), t.File("via"));
  WhitelistEntry *list = nullptr;
  Whitelist_Add(&list, t.File("via/saves/").c_str(), true);
  Whitelist_Add(&list, t.File("via/one.txt").c_str(), false);
  EXPECT_TRUE(Whitelist_Match(list, t.File("via/saves/a.sav").c_str()));
  EXPECT_TRUE(Whitelist_Match(list, t.File("real/saves/a.sav").c_str()));
  EXPECT_TRUE(Whitelist_Match(list, t.File("real/one.txt").c_str()));
  EXPECT_FALSE(Whitelist_Match(list, t.File("real/two.txt").c_str()));
  // The whole-component rule holds for the resolved form too: "savesx" is not inside "saves".
  EXPECT_FALSE(Whitelist_Match(list, t.File("real/savesx/a.sav").c_str()));
  Whitelist_Free(&list);
}

} // namespace
