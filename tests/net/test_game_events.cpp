// Networking events reaching game code: a game made with the archive writer
// whose object's other event 68 copies async_load into a list through the
// built-ins, as compiled game code does; and the module's event map when the
// game destroys it.
#include "NetTest.h"

#include "support/GameFixture.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Networking/Networking_Manager.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "support/BuiltinCall.h"

#include <cstdio>
#include <string>
#include <vector>

namespace nettest {
namespace {

// ---- the game's code: other event 68 of object "netwatch" ----
int g_History = -1;    // the ds_list the event writes into
// Kept so that the test can look the buffer up again once the event is over.
int g_LastBuffer = -1; // the data event's buffer id

// Calls a built-in by name with no self or other instance. The arguments are freed here after the
// call, strings included, so callers pass fresh values and don't touch them again. The result
// belongs to the caller, who frees it.
ScriptValue GameCall(const char *name, std::vector<ScriptValue> args) {
  BuiltinFunction fn = qftest::FindBuiltin(name);
  ScriptValue result = MakeReal(0);
  fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  for (ScriptValue &a : args) FreeValue(a);
  return result;
}

// Reads async_load through the variable's getter, the route game code takes, rather than from
// AsyncLoadMap. The getter is also called with a null self, and gives -1 outside an event.
double AsyncLoad(CInstance *self) {
  ScriptValue v = MakeReal(0);
  const int variable = Variable_BuiltinFind("async_load");
  g_BuiltinVariables[variable].getter(self, 0, &v);
  return v.real;
}

// %g keeps six significant digits, enough for ports and small ids: 65535 prints as it is, while
// 1000000 would print as 1e+06.
std::string AsText(const ScriptValue &v) {
  if (KindOf(v) == static_cast<int>(KIND_STRING)) return v.str != nullptr ? v.str : "";
  char text[32];
  std::snprintf(text, sizeof text, "%g", v.real);
  return text;
}

// Turns one event into one line of text in the history list. The keys are read in a fixed order
// for each type, so the tests can compare whole lines. The map's size is added as count, which
// reveals a key the list above doesn't name.
void NetworkEvent(CInstance *self, CInstance *) {
  const double map = AsyncLoad(self);
  ScriptValue type = GameCall("ds_map_find_value", {MakeReal(map), MakeString("type")});
  // Indexed by the event's type. The types start at 1, so entry 0 is empty.
  static const std::vector<std::vector<const char *>> kKeys = {{},
                                                               {"type", "id", "socket", "port", "ip"},
                                                               {"type", "id", "socket", "port", "ip"},
                                                               {"type", "id", "buffer", "size", "ip", "port"},
                                                               {"type", "socket", "succeeded", "ip", "port"}};
  const int kind = static_cast<int>(type.real);
  FreeValue(type);
  std::string line;
  for (const char *key : kKeys[kind]) {
    ScriptValue v = GameCall("ds_map_find_value", {MakeReal(map), MakeString(key)});
    line += std::string(key) + "=" + AsText(v) + " ";
    FreeValue(v);
  }
  ScriptValue size = GameCall("ds_map_size", {MakeReal(map)});
  line += "count=" + AsText(size);
  if (kind == NETWORK_EVENT_DATA) {
    ScriptValue buffer = GameCall("ds_map_find_value", {MakeReal(map), MakeString("buffer")});
    g_LastBuffer = static_cast<int>(buffer.real);
    line += " bytes=";
    // Reads exactly three bytes from the start of the buffer, so a test using this handler has to
    // send at least three.
    for (int i = 0; i < 3; ++i) {
      ScriptValue b = GameCall("buffer_read", {MakeReal(g_LastBuffer), MakeReal(buffer_u8)});
      line.push_back(static_cast<char>(b.real));
    }
  }
  ScriptValue added = GameCall("ds_list_add", {MakeReal(g_History), MakeString(line.c_str())});
  FreeValue(added);
}

// Loads a small game with one room and one instance, whose event code is the native NetworkEvent.
// Events take the real route from a tick through the default handler to the object, and the tests
// read the outcome from the list the handler fills.
class GameEvents : public NetTest {
protected:
  void SetUp() override {
    NetTest::SetUp();
    InitDataStructureFunctions();
    // Puts the runtime's own handler in place, so events go to the game's objects and the tests
    // wait on History instead of Events.
    g_NetworkEventHandler = DefaultNetworkEventHandler();
    // Entry 0 is the native body for the code entry named netwatch_other_68. The name given to
    // Begin has to match the one in game.code below.
    m_code.events[0] = NetworkEvent;
    m_game.Begin(&m_code, 1, "netwatch_other_68");
    InitVariables();

    qfarchive::Game game;
    game.header.name = "netgame";
    game.header.roomOrder = {0};
    qfarchive::Object watcher;
    watcher.name = "netwatch";
    watcher.events = {qftest::GameEvent(7, 68, 0)};
    game.objects = {watcher};
    qfarchive::Room room;
    room.name = "room0";
    qfarchive::RoomInstance instance;
    instance.object = 0;
    instance.id = 100001;
    room.instances = {instance};
    game.rooms = {room};
    game.code = {{"netwatch_other_68", {}}};
    ASSERT_TRUE(m_game.Load(game));
    m_game.Enter(0);
    // Made once the room is running and before any socket exists, so no networking event can
    // arrive while g_History is still -1.
    ScriptValue list = GameCall("ds_list_create", {});
    g_History = static_cast<int>(list.real);
  }
  void TearDown() override {
    // The game ends first, while the variables and the networking its instances may use are still
    // there. The order is the reverse of SetUp.
    m_game.End();
    Variable_Shutdown();
    NetTest::TearDown();
  }
  // Builds a new copy on each call, and gives an empty vector if the list doesn't exist.
  std::vector<std::string> History() {
    std::vector<std::string> out;
    CDS_List *list = DS_ListTable.Get(g_History);
    for (int i = 0; list != nullptr && i < list->Size(); ++i) out.push_back(AsText(*list->GetValue(i)));
    return out;
  }
  qftest::NativeCode m_code;
  qftest::LoadedGame m_game;
};

TEST_F(GameEvents, TheFourKindsReachTheObjectsEventWithTheirKeys) {
  // A raw server has no login, so the connect event comes as soon as the client is accepted.
  const int server = static_cast<int>(Real("network_create_server_raw", {0, 0, 4}));
  const std::string port = std::to_string(BoundPort(server));
  const std::string id = std::to_string(server);
  Peer client;
  ASSERT_TRUE(client.Connect(BoundPort(server)));
  ASSERT_TRUE(TickUntil([&] { return History().size() == 1; }));
  // The accepted client is expected in the slot right after the server's, as nothing else is open
  // yet.
  const std::string slot = std::to_string(server + 1);
  EXPECT_EQ(History()[0], "type=1 id=" + id + " socket=" + slot + " port=" + port + " ip=127.0.0.1 count=5");

  ASSERT_TRUE(client.Send("abc"));
  ASSERT_TRUE(TickUntil([&] { return History().size() == 2; }));
  // The data event's port is the sender's: the accepted socket carries the server's.
  EXPECT_EQ(History()[1], "type=3 id=" + slot + " buffer=" + std::to_string(g_LastBuffer) +
                              " size=3 ip=127.0.0.1 port=" + port + " count=6 bytes=abc");
  EXPECT_EQ(GetBuffer(g_LastBuffer), nullptr); // readable only during its event

  client.Close();
  // The disconnect names the server under id and the client's slot under socket, the same keys as
  // the connect.
  ASSERT_TRUE(TickUntil([&] { return History().size() == 3; }));
  EXPECT_EQ(History()[2], "type=2 id=" + id + " socket=" + slot + " port=" + port + " ip=127.0.0.1 count=5");

  // This setting makes connects non-blocking: the call returns 0 once the attempt has started, and
  // the result comes later as an event of type 4.
  Real("network_set_config", {1, 1});
  const int socket = static_cast<int>(Real("network_create_socket", {0}));
  ASSERT_EQ(Real("network_connect_raw", {socket, "127.0.0.1", BoundPort(server)}), 0);
  // The connect adds two lines, the server's type 1 and the client's type 4. Their order isn't
  // fixed for a raw connect, so the result may be in either place.
  ASSERT_TRUE(TickUntil([&] { return History().size() >= 5; }));
  std::vector<std::string> h = History();
  const std::string result = "type=4 socket=" + std::to_string(socket) + " succeeded=1 ip=127.0.0.1 port=" + port +
                             " count=5";
  EXPECT_TRUE(h[3] == result || h[4] == result) << h[3] << " / " << h[4];
  // Between events there is no current map, both in the global and through the variable.
  EXPECT_EQ(AsyncLoadMap, -1);
  EXPECT_EQ(AsyncLoad(nullptr), -1);
}

TEST_F(GameEvents, AGameThatDestroysTheMapGetsAFreshOneNextTime) {
  std::vector<int> handed;
  int own = -1;
  // Recorded by hand: the first event's handler destroys async_load and
  // makes a map of its own, which takes the same slot.
  static std::vector<int> *s_handed;
  static int *s_own;
  s_handed = &handed;
  s_own = &own;
  // On the first event only, swaps the module's map for the game's own under the same id. A module
  // that trusted its remembered id would then clear and refill the game's map on the next event.
  g_NetworkEventHandler = [](int) {
    s_handed->push_back(AsyncLoadMap);
    if (*s_own < 0) {
      DS_MapDestroy(AsyncLoadMap);
      *s_own = DS_MapCreate();
      DS_MapAddReal(*s_own, "mine", 1);
    }
  };
  const int server = static_cast<int>(Real("network_create_server_raw", {0, 0, 4}));
  Peer a, b;
  ASSERT_TRUE(a.Connect(BoundPort(server)));
  ASSERT_TRUE(TickUntil([&] { return handed.size() == 1; }));
  // Confirms that the slot really was reused; without that the rest of the test would prove
  // nothing.
  EXPECT_EQ(own, handed[0]);
  ASSERT_TRUE(b.Connect(BoundPort(server)));
  ASSERT_TRUE(TickUntil([&] { return handed.size() == 2; }));
  EXPECT_NE(handed[1], own);
  CDS_Map *mine = DS_GetMap(own);
  ASSERT_NE(mine, nullptr);
  // Still just the entry "mine". The second event's five keys went into the other map.
  EXPECT_EQ(mine->Size(), 1); // never refilled
  EXPECT_EQ(DS_GetMap(handed[1])->Size(), 5);
  DS_MapDestroy(own);
}

} // namespace
} // namespace nettest
