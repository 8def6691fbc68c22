// The fixture of the tests that load the stand-in client library: its control
// exports reached with dlsym, and the events of 69 recorded with their maps.
#pragma once

#include "SteamTest.h"
#include "standin/StandIn.h"

#include "Files/Function/Function_Data_Structures.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Async.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <dlfcn.h>
#include <map>

namespace steamtest {

struct SteamEvent {
  std::map<std::string, std::string> texts;
  std::map<std::string, double> reals;
  std::map<std::string, int64_t> int64s;
  // Nested lists of maps ("results_list"), each map read as an event.
  std::map<std::string, std::vector<SteamEvent>> lists;
};

inline std::vector<SteamEvent> &Events() {
  static std::vector<SteamEvent> events;
  return events;
}

inline SteamEvent ReadEventMap(CDS_Map *map) {
  SteamEvent event;
  for (DS_MapEntry *e = map->FindFirst(); e != nullptr; e = map->FindNext(&e->key)) {
    if (KindOf(e->key) != static_cast<int>(KIND_STRING)) continue;
    const std::string key = e->key.str ? e->key.str : "";
    if (KindOf(e->value) == static_cast<int>(KIND_STRING)) {
      event.texts[key] = e->value.str ? e->value.str : "";
    } else if (KindOf(e->value) == static_cast<int>(KIND_INT64)) {
      event.int64s[key] = e->value.v64;
    } else if (KindWordOf(e->value) & KIND_MARK_LIST) {
      std::vector<SteamEvent> &items = event.lists[key];
      if (CDS_List *list = DS_ListTable.Get(static_cast<int>(e->value.real))) {
        for (int i = 0; i < list->Size(); ++i) {
          const ScriptValue *item = list->GetValue(i);
          CDS_Map *nested = item ? DS_GetMap(static_cast<int>(item->real)) : nullptr;
          if (nested) items.push_back(ReadEventMap(nested));
        }
      }
    } else {
      event.reals[key] = e->value.real;
    }
  }
  return event;
}

inline void RecordEvent(int subtype) {
  if (subtype != 69) return;
  CDS_Map *map = DS_GetMap(AsyncLoadMap);
  if (map == nullptr) return;
  Events().push_back(ReadEventMap(map));
}

// The control exports of the stand-in, reached with dlsym on a copy of the
// library held open by the test, so the runtime's own open finds the same one.
class StandInControls {
protected:
  bool OpenStandIn() {
    m_library = dlopen(kSteamLibraryName, RTLD_LAZY);
    if (m_library == nullptr) return false;
    Control<void (*)()>("StandIn_Reset")();
    Events().clear();
    return true;
  }
  void CloseStandIn() {
    if (m_library) dlclose(m_library);
    m_library = nullptr;
  }
  template <typename Fn> Fn Control(const char *name) {
    void *address = dlsym(m_library, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Fn>(address);
  }
  std::string Log() { return Control<const char *(*)()>("StandIn_Log")(); }
  int Registered() { return Control<int (*)()>("StandIn_Registered")(); }
  template <typename Record> void Notice(const Record &record) {
    Control<void (*)(int, const void *, int)>("StandIn_QueueNotice")(Record::k_iCallback, &record,
                                                                     static_cast<int>(sizeof record));
  }

  void *m_library = nullptr;
};

class StandInTest : public SteamTest, protected StandInControls {
protected:
  void SetUp() override {
    SteamTest::SetUp();
    ASSERT_TRUE(OpenStandIn()) << dlerror();
    m_savedHandler = g_AsyncEventHandler;
    g_AsyncEventHandler = RecordEvent;
  }
  void TearDown() override {
    SteamTest::TearDown();
    Async_Shutdown();
    g_AsyncEventHandler = m_savedHandler;
    CloseStandIn();
  }

  // Starts the layer as the start-up does: the family registration with app id 480.
  void Start() {
    g_SteamAppId = 480;
    InitSteamFunctions();
  }

  void (*m_savedHandler)(int) = nullptr;
};

// How many times `what` stands in the text (a log of the client's calls).
inline size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The client's notice that the stats of a game arrived, with its result.
inline UserStatsReceived_t Received(uint64_t game, int result) {
  UserStatsReceived_t r{};
  r.m_nGameID = game;
  r.m_eResult = result;
  return r;
}

} // namespace steamtest
