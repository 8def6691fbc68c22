// The request list's dispatch: order, posts made by handlers, the end of a
// step, what is destroyed after an event, progress reports and per-frame
// work.
#include "HttpTest.h"

#include "support/GameLoad.h"

#include "Files/Buffer/Buffer_Async.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Main.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Async.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <set>

namespace {

using httptest::Event;
using httptest::HttpTest;

// Makes a one-entry map for a post. Posting hands the map over: the dispatch destroys it after the
// event, so the tests do not.
int Tagged(const std::string &tag) { return DS_MapCreateFromPairs(1, "tag", 0.0, tag.c_str()); }

class Dispatch : public HttpTest {
protected:
  // The tags in the order of delivery, which is what most order checks below compare.
  std::vector<std::string> Tags() const {
    std::vector<std::string> tags;
    for (const Event &e : m_events) tags.push_back(e.Text("tag"));
    return tags;
  }
  // Counts the records left in the list, whatever their state, and so shows whether a step removed
  // what it delivered.
  static int Listed() {
    int n = 0;
    for (HTTP_REQ_CONTEXT *r = Async_RequestList(); r != nullptr; r = r->next) ++n;
    return n;
  }
};

TEST_F(Dispatch, PostsAreDeliveredNewestFirst) {
  int maps[] = {Tagged("system"), Tagged("steam"), Tagged("save")};
  // Each post goes to the head of the list and the step walks from there, so subtypes posted as
  // 75, 69, 72 arrive as 72, 69, 75.
  Async_PostMapEvent(maps[0], 75);
  Async_PostMapEvent(maps[1], 69);
  Async_PostMapEvent(maps[2], 72);
  Async_Tick();
  ASSERT_EQ(m_events.size(), 3u);
  EXPECT_EQ(m_events[0].subtype, 72);
  EXPECT_EQ(m_events[1].subtype, 69);
  EXPECT_EQ(m_events[2].subtype, 75);
  EXPECT_EQ(Tags(), (std::vector<std::string>{"save", "steam", "system"}));
  for (int m : maps) EXPECT_EQ(DS_GetMap(m), nullptr);
  EXPECT_EQ(Listed(), 0);
}

TEST_F(Dispatch, AHandlersPostArrivesRightAfterItInTheSameStep) {
  m_during = [](const Event &e) {
    // Posts under another subtype, so the handler does not answer its own post with one more.
    if (e.subtype == 72) Async_PostMapEvent(Tagged("posted"), 63);
  };
  Async_PostMapEvent(Tagged("older"), 75);
  Async_PostMapEvent(Tagged("current"), 72);
  Async_Tick();
  // "posted" overtakes "older", although "older" was waiting in the list before the step began.
  EXPECT_EQ(Tags(), (std::vector<std::string>{"current", "posted", "older"}));
  EXPECT_EQ(Listed(), 0);
}

TEST_F(Dispatch, AHandlerPostingOnEveryEventStillEndsTheStep) {
  // Static, so that the handler can count without a capture. The reset below keeps a repeated run
  // in the same process from starting at the old number.
  static int serial;
  serial = 0;
  m_during = [](const Event &) { Async_PostMapEvent(Tagged("p" + std::to_string(++serial)), 72); };
  Async_PostMapEvent(Tagged("first"), 72);
  Async_Tick();
  // The step's record and the one its handler posted; the next waits.
  EXPECT_EQ(Tags(), (std::vector<std::string>{"first", "p1"}));
  EXPECT_EQ(Listed(), 1);
  Async_Tick();
  // The second step starts with p2 and also takes p3, which p2 posted. That leaves p4 as the one
  // listed record.
  EXPECT_EQ(Tags(), (std::vector<std::string>{"first", "p1", "p2", "p3"}));
  EXPECT_EQ(Listed(), 1);
  // One record is still waiting; with the handler removed, a later delivery would not post yet
  // another.
  m_during = nullptr;
}

TEST_F(Dispatch, TenThousandRecordsPassOnceEach) {
  // A null text makes the pair take the real, so each map holds its own number under "n".
  for (int i = 0; i < 10000; ++i)
    Async_PostMapEvent(DS_MapCreateFromPairs(1, "n", static_cast<double>(i), nullptr), 72);
  Async_Tick();
  ASSERT_EQ(m_events.size(), 10000u);
  std::set<int> seen;
  for (size_t i = 0; i < m_events.size(); ++i) {
    // The newest comes first, so event 0 carries 9999 and event 9999 carries 0.
    EXPECT_EQ(m_events[i].Real("n"), 9999.0 - static_cast<double>(i));
    seen.insert(static_cast<int>(m_events[i].Real("n")));
  }
  EXPECT_EQ(seen.size(), 10000u);
  EXPECT_EQ(Listed(), 0);
  // Slot 0 is free again, so the maps do not pile up in the table.
  EXPECT_EQ(DS_MapTable.Get(0), nullptr);
}

TEST_F(Dispatch, AsyncLoadIsMinusOneOutsideAndTheMapIsGoneAfter) {
  static int kept;
  kept = -1;
  m_during = [](const Event &e) {
    // The handler keeps the number, because AsyncLoadMap names the map only while the event runs.
    kept = AsyncLoadMap;
    EXPECT_EQ(e.map, AsyncLoadMap);
    EXPECT_NE(DS_GetMap(AsyncLoadMap), nullptr);
  };
  EXPECT_EQ(AsyncLoadMap, -1);
  Async_PostMapEvent(Tagged("x"), 72);
  Async_Tick();
  // Proves that the handler ran; with `kept` still at -1 the check at the end would say nothing.
  ASSERT_GE(kept, 0);
  EXPECT_EQ(AsyncLoadMap, -1);
  Async_Tick();
  EXPECT_EQ(DS_GetMap(kept), nullptr);
}

TEST_F(Dispatch, ARecordingBufferLivesForItsEventOnly) {
  int buffer = CreateBuffer(16, buffer_grow, 1);
  GetBuffer(buffer)->Data()[0] = 42;
  static int seenByte;
  seenByte = -1;
  m_during = [buffer](const Event &) {
    IBuffer *b = GetBuffer(buffer);
    // The -1 stands for a buffer that is already gone, a value that no byte can have.
    seenByte = b != nullptr ? b->Data()[0] : -1;
  };
  Async_PostMapBufferEvent(Tagged("rec"), buffer, 73);
  Async_Tick();
  EXPECT_EQ(seenByte, 42);
  // The record owns the posted buffer and deletes it after the event, so a game that wants the
  // sound data must copy it inside the handler.
  EXPECT_EQ(GetBuffer(buffer), nullptr);
}

TEST_F(Dispatch, WhatTheGameMadeInAFreedSlotDuringTheEventSurvives) {
  // The game frees the posted buffer and the record's headers map and makes
  // new ones, which take the same slots.
  int buffer = CreateBuffer(16, buffer_grow, 1);
  static int newBuffer, newMap, headers;
  newBuffer = newMap = -1;
  headers = DS_MapCreate();
  m_during = [buffer](const Event &) {
    DeleteBuffer(buffer);
    newBuffer = CreateBuffer(8, buffer_fixed, 1);
    DS_MapDestroy(headers);
    newMap = DS_MapCreate();
  };
  Async_PostMapBufferEvent(Tagged("x"), buffer, 62);
  HTTP_REQ_CONTEXT *r = Async_RequestList(); // the newest record: the one just posted
  // Makes sure that the head really is the posted record before a headers map is attached to it.
  ASSERT_EQ(r->process, Async_MapEventProcess);
  // From here on the record would destroy this map after its event, just as it would delete the
  // buffer.
  r->OwnHeadersMap(headers);
  Async_Tick();
  ASSERT_EQ(m_events.size(), 1u);
  // The new buffer has the old one's number. Cleaning up by number alone would delete what the
  // handler just made, so the record has to notice that the thing behind the number has changed.
  // The same holds for the map.
  EXPECT_EQ(newBuffer, buffer);
  EXPECT_NE(GetBuffer(newBuffer), nullptr);
  EXPECT_EQ(newMap, headers);
  EXPECT_NE(DS_GetMap(newMap), nullptr);
  DeleteBuffer(newBuffer);
}

// Runs only once the record is finished; the reports before that get their map from the dispatch
// and carry no tag.
int ProgressDone(HTTP_REQ_CONTEXT *r, void *, int *map) {
  *map = DS_MapCreateFromPairs(1, "tag", 0.0, "done");
  return r->id >= 0 ? 62 : 0;
}

TEST_F(Dispatch, AProgressRecordReportsOnceAStepThenFinishes) {
  static int frames;
  frames = 0;
  Async_PostMapEvent(Tagged("older"), 72);
  // Made after the "older" post, so it stands before it in the list and reports first.
  auto *r = new HTTP_REQ_CONTEXT("http://host/file", 0, ProgressDone, nullptr, nullptr);
  r->perFrame = [](HTTP_REQ_CONTEXT *) { ++frames; };
  // The state is set by hand and no transfer runs behind it, so the numbers stay the same in each
  // report.
  r->state = ASYNC_STATE_PROGRESS;
  r->contentLength = 1000;
  r->bytesReceived = 250;
  for (int step = 0; step < 3; ++step) Async_Tick();
  // Three reports and the one older post make four. The older post is event 1, since it follows
  // the first report in the same step.
  ASSERT_EQ(m_events.size(), 4u);
  EXPECT_EQ(m_events[1].Text("tag"), "older");
  for (size_t i : {size_t(0), size_t(2), size_t(3)}) {
    const Event &e = m_events[i];
    EXPECT_EQ(e.subtype, 62);
    EXPECT_EQ(e.Real("id"), r->id);
    EXPECT_EQ(e.Real("status"), 1);
    EXPECT_EQ(e.Text("url"), "http://host/file");
    EXPECT_EQ(e.Real("contentLength"), 1000);
    EXPECT_EQ(e.Real("sizeDownloaded"), 250);
  }
  EXPECT_EQ(frames, 3);
  // The finishing step still does the per-frame work, hence a fourth frame. It then delivers the
  // callback's map in place of a report and removes the record.
  r->state = ASYNC_STATE_FINISHED;
  Async_Tick();
  ASSERT_EQ(m_events.size(), 5u);
  EXPECT_EQ(m_events[4].Text("tag"), "done");
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(Listed(), 0);
}

TEST_F(Dispatch, ACallbackEventMakesItsOwnMap) {
  static int calls;
  calls = 0;
  Async_PostCallbackEvent(
      [](HTTP_REQ_CONTEXT *, void *data, int *map) {
        // The map is made when the event is delivered and not when it is posted, and the
        // callback's return value becomes the subtype.
        ++calls;
        *map = DS_MapCreateFromPairs(1, "tag", 0.0, static_cast<const char *>(data));
        return 75;
      },
      const_cast<char *>("cb"));
  Async_Tick();
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_EQ(m_events[0].subtype, 75);
  EXPECT_EQ(m_events[0].Text("tag"), "cb");
}

// The same posts through the object layer: an object with other events for
// the refused subtypes, one accepted subtype and one below the asynchronous
// range, and an instance of it.
std::vector<int> g_ran;

// Notes which subtype the object layer was running, so g_ran lists the events that reached the
// instance.
void Ran(CInstance *, CInstance *) { g_ran.push_back(CurrentEvent.subtype); }
const CompiledCodeEntry kCode[] = {{"async", reinterpret_cast<void *>(&Ran)}};

class DispatchToInstances : public Dispatch {
protected:
  void SetUp() override {
    Dispatch::SetUp();
    // Set after the base SetUp, so that this handler is the one in force and events go to the
    // objects.
    g_AsyncEventHandler = HandleAsyncEvent;
    g_ran.clear();
    Code_SetCompiledCodeTable(kCode, 1);
    qfarchive::Game game;
    qfarchive::Object o;
    o.name = "objAsync";
    // The object has an event for all four subtypes, so one missing from g_ran was held back by
    // the dispatch and not for want of code.
    for (int subtype : {12, 66, 68, 75}) {
      qfarchive::Event e;
      e.type = 7;
      e.subtype = subtype;
      // Index 0 is the single entry of kCode, which all four events share.
      e.action.codeIndex = 0;
      o.events.push_back(e);
    }
    game.objects = {o};
    ASSERT_TRUE(qftest::LoadGameIntoRunner(game));
    m_instance = new CInstance(0, 0, 100001, 0, false);
    Object_Get(0)->AddInstance(m_instance);
  }
  void TearDown() override {
    // Null when SetUp stopped at its ASSERT, because TearDown still runs then. The instance leaves
    // its object's list before it is deleted, and both go before the objects are freed.
    if (m_instance != nullptr) {
      Object_Get(0)->RemoveInstance(m_instance);
      delete m_instance;
    }
    ObjectLists_Free();
    Object_FreeAll();
    qftest::UnloadGameFromRunner();
    Dispatch::TearDown();
  }
  CInstance *m_instance = nullptr;
};

TEST_F(DispatchToInstances, RefusedSubtypesAndThoseBelowSixtyRunNoEventAndLoseTheirMap) {
  int maps[] = {Tagged("iap"), Tagged("net"), Tagged("low"), Tagged("system")};
  Async_PostMapEvent(maps[0], 66);
  Async_PostMapEvent(maps[1], 68);
  Async_PostMapEvent(maps[2], 12);
  Async_PostMapEvent(maps[3], 75);
  Async_Tick();
  // Of the four posts only 75 runs code. The maps of the other three are destroyed all the same,
  // so a refused post leaks nothing.
  EXPECT_EQ(g_ran, (std::vector<int>{75}));
  for (int m : maps) EXPECT_EQ(DS_GetMap(m), nullptr);
}

} // namespace
