// The network_* built-ins: their registration, the strict argument check,
// presets and messages, the socket table's limit, clamped sends, time-outs,
// configuration and the start-up callback tables.
#include "NetTest.h"
#include "support/BuiltinCall.h"
#include "support/family_tables.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_ArgCheck.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Networking/Networking_Manager.h"
#include "Files/Networking/znSocket.h"
#include "Files/Quillfire.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Hooks.h"

#include <cmath>
#include <cstring>
#include <sys/socket.h>

namespace nettest {
namespace {

using qftest::families::kNetworking;

// Adds a call that passes script values exactly as built, marks included, where NetTest::Call
// would go through Arg, and a count of the table's slots in use.
class NetBuiltins : public NetTest {
protected:
  // Calls with the values themselves (the caller frees them).
  ScriptValue CallValues(const char *name, std::vector<ScriptValue> &values) {
    BuiltinFunction function = qftest::FindBuiltin(name);
    EXPECT_NE(function, nullptr) << name;
    ScriptValue result = MakeReal(0);
    function(result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
    return result;
  }
  int UsedSlots() {
    int n = 0;
    for (const NetworkSlot &s : g_NetworkSlots) n += s.used ? 1 : 0;
    return n;
  }
};

TEST_F(NetBuiltins, TheFamilyRegistersItsNamesInOrderWithTheirCounts) {
  // SetUp has registered the buffer functions as well; clearing the registry makes the networking
  // rows start at index 0 and the total equal the family's own count.
  FreeBuiltins();
  InitNetworkFunctions();
  constexpr int kCount = static_cast<int>(sizeof kNetworking / sizeof kNetworking[0]);
  ASSERT_EQ(kCount, 16);
  ASSERT_EQ(g_BuiltinCount, kCount);
  qftest::ExpectFamilyRows(0, kNetworking);
}

TEST_F(NetBuiltins, StartUpJoinsTheFamilyTheTickAndTheShutdown) {
  // The hooks are global and the fixture does not restore them, so the test keeps a copy. Clearing
  // them first shows that Network_Install is what sets the tick.
  FrameStageHooks saved = g_FrameStageHooks;
  g_FrameStageHooks = {};
  Network_Install();
  EXPECT_EQ(g_FrameStageHooks.networkTick, &Network_Tick);
  const BuiltinFamilyStep *steps = nullptr;
  const int count = InitQFLFunctions_Steps(&steps);
  // With the registry empty, the lookup further down can succeed only through the step run in the
  // loop.
  FreeBuiltins();
  bool found = false;
  for (int i = 0; i < count; ++i) {
    // Runs just the networking step, picked by its trace text, and leaves the other families
    // unregistered.
    if (std::strcmp(steps[i].trace, "Networking..") != 0) continue;
    found = true;
    steps[i].registerFamily();
  }
  EXPECT_TRUE(found);
  int index = -1;
  EXPECT_TRUE(FindFunctionIndex("network_set_config", &index));
  g_FrameStageHooks = saved;
}

// Every built-in answers its preset when the count or a kind is wrong.
TEST_F(NetBuiltins, WrongCountsAndKindsAnswerThePreset) {
  struct Case {
    const char *name;
    std::vector<uint32_t> kinds;
    double preset; // NaN: the empty string
  };
  // NaN cannot clash with a numeric preset. It equals nothing, itself included, hence the isnan
  // test below.
  const double text = std::nan("");
  const Case cases[] = {
      {"network_create_socket", {KIND_REAL}, -1},
      {"network_create_socket_ext", {KIND_REAL, KIND_REAL}, -1},
      {"network_create_server", {KIND_REAL, KIND_REAL, KIND_REAL}, -1},
      {"network_create_server_raw", {KIND_REAL, KIND_REAL, KIND_REAL}, -1},
      {"network_connect", {KIND_REAL, KIND_STRING, KIND_REAL}, -1},
      {"network_connect_raw", {KIND_REAL, KIND_STRING, KIND_REAL}, -1},
      {"network_send_packet", {KIND_REAL, KIND_REAL, KIND_REAL}, -1},
      {"network_send_raw", {KIND_REAL, KIND_REAL, KIND_REAL}, -1},
      {"network_send_broadcast", {KIND_REAL, KIND_REAL, KIND_REAL, KIND_REAL}, -1},
      {"network_send_udp", {KIND_REAL, KIND_STRING, KIND_REAL, KIND_REAL, KIND_REAL}, -1},
      {"network_send_udp_raw", {KIND_REAL, KIND_STRING, KIND_REAL, KIND_REAL, KIND_REAL}, -1},
      {"network_resolve", {KIND_STRING}, text},
      {"network_receive_packet", {KIND_REAL, KIND_REAL, KIND_REAL}, 0},
      {"network_destroy", {KIND_REAL}, -1},
      {"network_set_timeout", {KIND_REAL, KIND_REAL, KIND_REAL}, 0},
      {"network_set_config", {KIND_REAL, KIND_REAL}, 0},
  };
  // Valid values for the kinds, so that a refusal comes from the count or the one argument
  // changed.
  auto make = [](uint32_t kind) { return kind == KIND_STRING ? MakeString("127.0.0.1") : MakeReal(0); };
  auto expectPreset = [&](const Case &c, ScriptValue &r, const char *message) {
    if (std::isnan(c.preset)) {
      EXPECT_EQ(KindOf(r), static_cast<int>(KIND_STRING));
      EXPECT_TRUE(r.str == nullptr || r.str[0] == '\0');
    } else {
      EXPECT_EQ(KindOf(r), static_cast<int>(KIND_REAL));
      EXPECT_EQ(r.real, c.preset);
    }
    EXPECT_TRUE(Saw(message));
    FreeValue(r);
    // Empties the console, so a message from this call cannot satisfy the check of the next.
    TakeConsole();
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // One too many, one too few.
    for (int n : {static_cast<int>(c.kinds.size()) + 1, static_cast<int>(c.kinds.size()) - 1}) {
      std::vector<ScriptValue> values;
      // The test on i keeps the surplus argument from reading past the kinds: network_resolve
      // lists one kind and is called with two values, then with none.
      for (int i = 0; i < n; ++i) values.push_back(make(i < static_cast<int>(c.kinds.size()) ? c.kinds[i] : 0));
      ScriptValue r = CallValues(c.name, values);
      expectPreset(c, r, kIllegalArgumentCount);
      for (ScriptValue &v : values) FreeValue(v);
    }
    // Each argument of the wrong kind, and each real carrying a ds mark.
    for (size_t wrong = 0; wrong < c.kinds.size(); ++wrong) {
      for (bool mark : {false, true}) {
        // Marks are tried on real arguments only; a string argument gets just the wrong-kind
        // round.
        if (mark && c.kinds[wrong] != KIND_REAL) continue;
        std::vector<ScriptValue> values;
        for (size_t i = 0; i < c.kinds.size(); ++i) values.push_back(make(c.kinds[i]));
        // The valid value is released before its place is taken, or its text would be lost when it
        // is a string.
        FreeValue(values[wrong]);
        if (mark) {
          values[wrong] = MakeReal(0);
          // The number is still 0 and acceptable; only the mark in the kind word differs, and that
          // alone must bring the type message.
          SetKindMark(values[wrong], KIND_MARK_MAP);
        } else {
          values[wrong] = c.kinds[wrong] == KIND_REAL ? MakeString("0") : MakeReal(1);
        }
        ScriptValue r = CallValues(c.name, values);
        expectPreset(c, r, kIllegalArgumentType);
        for (ScriptValue &v : values) FreeValue(v);
      }
    }
  }
  // The creating calls were refused before they took a slot.
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_FALSE(StoppingByError); // not fatal
}

TEST_F(NetBuiltins, TheCheckerComparesWholeKindWords) {
  ScriptValue args[2] = {MakeReal(1), MakeString("x")};
  EXPECT_TRUE(Builtin_CheckArgs(2, args, 2, KIND_REAL, KIND_STRING));
  EXPECT_FALSE(Builtin_CheckArgs(2, args, 2, KIND_STRING, KIND_STRING));
  EXPECT_TRUE(Saw(kIllegalArgumentType));
  // The kinds fit here, but one argument was passed where two are required, so the count message
  // is expected.
  EXPECT_FALSE(Builtin_CheckArgs(1, args, 2, KIND_REAL, KIND_STRING));
  EXPECT_TRUE(Saw(kIllegalArgumentCount));
  // No arguments and none required passes, even with a null array.
  EXPECT_TRUE(Builtin_CheckArgs(0, nullptr, 0));
  // The same real 1 that passed above is refused once it carries a list mark.
  SetKindMark(args[0], KIND_MARK_LIST);
  EXPECT_FALSE(Builtin_CheckArgs(2, args, 2, KIND_REAL, KIND_STRING));
  for (ScriptValue &v : args) FreeValue(v);
}

TEST_F(NetBuiltins, SixtyFourSlotsAndNoMore) {
  // Alternates between types 0 and 1, which draw on one table. Each id must equal i, so slots are
  // handed out from the lowest up.
  for (int i = 0; i < NETWORK_SLOTS; ++i) ASSERT_EQ(Real("network_create_socket", {i % 2}), i);
  EXPECT_EQ(Real("network_create_socket", {0}), -1);
  EXPECT_TRUE(Saw("Cannot allocate any more sockets\n"));
  EXPECT_EQ(Real("network_create_socket_ext", {1, 0}), -1);
  EXPECT_EQ(Real("network_create_server", {0, 0, 4}), -1);
  // The server calls word this message differently from the socket calls, and the two texts are
  // checked as they are.
  EXPECT_TRUE(Saw("Cannot allocate anymore sockets\n"));
  EXPECT_EQ(Real("network_create_server_raw", {0, 0, 4}), -1);
  // The answer is -1 although the slot is released, as the next call shows by getting 17. An
  // unknown id answers -1 too, so the result does not tell the two apart.
  EXPECT_EQ(Real("network_destroy", {17}), -1);
  EXPECT_EQ(Real("network_create_server", {0, 0, 4}), 17); // the freed slot is taken again
}

TEST_F(NetBuiltins, MessagesAndResultsOfTheFailures) {
  const int buffer = BufferOf("0123456789");
  // The order matters: the socket takes slot 0 and the server slot 1, so the first table row, a
  // server with 1014 clients, must get server + 1 = 2. The rows rely on slot 40 staying unused and
  // on 999 not being a buffer.
  const int socket = static_cast<int>(Real("network_create_socket", {0}));
  const int server = static_cast<int>(Real("network_create_server_raw", {0, 0, 4}));
  struct Case {
    const char *name;
    std::vector<Arg> args;
    double result;
    const char *message; // null: none
  } cases[] = {
      {"network_create_server", {0, 0, 1014}, static_cast<double>(server + 1), nullptr},
      {"network_create_server",
       {0, 0, 1015},
       -1,
       "Maximum number of clients for server must be less than 1014 on this platform\n"},
      {"network_create_server", {0, 0, 0}, -1, "Maximum number of clients for server cannot be less than 1\n"},
      {"network_create_server", {2, 0, 4}, -1, "Error: Bluetooth not yet implemented\n"},
      {"network_connect", {-1, "127.0.0.1", 1}, -1, "Illegal socket index\n"},
      {"network_connect", {64, "127.0.0.1", 1}, -1, "Illegal socket index\n"},
      {"network_connect", {40, "127.0.0.1", 1}, -1, "Illegal socket index\n"},
      {"network_connect_raw", {server, "127.0.0.1", 1}, -1, "Illegal socket index\n"},
      {"network_send_packet", {40, buffer, 4}, -1, nullptr},
      {"network_send_packet", {socket, 999, 4}, -1, nullptr},
      {"network_send_raw", {-3, buffer, 4}, -1, nullptr},
      {"network_send_udp", {40, "127.0.0.1", 9, buffer, 4}, -1, nullptr},
      {"network_send_udp_raw", {socket, "127.0.0.1", 9, 999, 4}, -1, nullptr},
      {"network_send_broadcast", {socket, 9, 999, 4}, -1, "Illegal Buffer ID\n"},
      {"network_send_broadcast", {40, 9, buffer, 4}, -1, nullptr},
      {"network_receive_packet", {socket, 999, 4}, 0, "Illegal Buffer ID\n"},
      {"network_receive_packet", {socket, buffer, 4}, 0, nullptr},
      {"network_destroy", {99}, -1, nullptr},
      {"network_set_timeout", {40, 10, 10}, 0, nullptr},
      {"network_set_timeout", {-1, 10, 10}, 0, nullptr},
      {"network_set_config", {9, 0}, -1, "network_set_config : unknown parameter\n"},
      {"network_set_config", {-1, 0}, -1, "network_set_config : unknown parameter\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Rows without a message require an empty console, so earlier output has to go first.
    TakeConsole();
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex(c.name, &index));
    BuiltinFunction fn = nullptr;
    GetBuiltinInfo(index, nullptr, &fn, nullptr);
    std::vector<ScriptValue> values;
    // Borrowed from c.args, which outlives the call and frees the strings itself.
    for (const Arg &a : c.args) values.push_back(a.v);
    // A value no row expects, so a built-in that leaves its result unset fails the comparison.
    ScriptValue r = MakeReal(12345);
    fn(r, nullptr, nullptr, static_cast<int>(values.size()), values.data());
    EXPECT_EQ(r.real, c.result);
    const std::string console = TakeConsole();
    if (c.message != nullptr)
      EXPECT_NE(console.find(c.message), std::string::npos) << console;
    else
      EXPECT_EQ(console, "");
  }
  EXPECT_EQ(GetBuffer(buffer)->Data()[0], '0'); // network_receive_packet changed nothing
  // A Bluetooth socket takes a slot all the same.
  EXPECT_GE(Real("network_create_socket", {2}), 0);
  // The same message as for the server of type 2 in the table, which answers -1 instead.
  EXPECT_TRUE(Saw("Error: Bluetooth not yet implemented\n"));
}

TEST_F(NetBuiltins, SendsAreClampedToTheBuffer) {
  Peer listener;
  const int port = listener.Listen();
  const int socket = static_cast<int>(Real("network_create_socket", {0}));
  // The raw connect sends nothing of its own, so the first bytes the peer reads are the buffer's.
  ASSERT_EQ(Real("network_connect_raw", {socket, "127.0.0.1", port}), 0);
  Peer peer = listener.Accept();
  const int buffer = BufferOf("0123456789");
  // A size of 100 is cut to the ten bytes the buffer holds.
  EXPECT_EQ(Real("network_send_raw", {socket, buffer, 100}), 10);
  EXPECT_EQ(peer.Exactly(10), "0123456789");
  // The result counts the frame's header: 12 + 10 = 22.
  EXPECT_EQ(Real("network_send_packet", {socket, buffer, 1000000}), 22);
  EXPECT_EQ(peer.Exactly(22), Frame("0123456789"));
  // A negative size is refused with -1, not clamped to zero or to the buffer.
  EXPECT_EQ(Real("network_send_raw", {socket, buffer, -1}), -1);
  EXPECT_EQ(Real("network_send_packet", {socket, buffer, -5}), -1);
  // 12 + 3 = 15. A stream keeps its order, so bytes from the refused sends would have arrived
  // ahead of this frame and spoiled the comparison.
  EXPECT_EQ(Real("network_send_packet", {socket, buffer, 3}), 15);
  EXPECT_EQ(peer.Exactly(15), Frame("012")); // nothing came of the refused sends

  Peer udp;
  const int udpPort = udp.BindUdp();
  const int dgram = static_cast<int>(Real("network_create_socket", {1}));
  // A datagram arrives whole, so one RecvFrom shows both the clamped length and whether a header
  // was added: 10 bytes raw, 22 framed.
  EXPECT_EQ(Real("network_send_udp_raw", {dgram, "127.0.0.1", udpPort, buffer, 64}), 10);
  EXPECT_EQ(udp.RecvFrom(), "0123456789");
  EXPECT_EQ(Real("network_send_udp", {dgram, "127.0.0.1", udpPort, buffer, 64}), 22);
  EXPECT_EQ(udp.RecvFrom(), Frame("0123456789"));
  EXPECT_EQ(Real("network_send_udp", {dgram, "127.0.0.1", udpPort, buffer, -1}), -1);
  EXPECT_EQ(Real("network_send_broadcast", {dgram, udpPort, buffer, -1}), -1);
  // A short wait is enough on loopback to show that neither refused send put out a datagram.
  EXPECT_EQ(udp.RecvFrom(50), "");
}

TEST_F(NetBuiltins, ResolveGivesDottedAddressesWithoutAskingANameServer) {
  EXPECT_EQ(Text("network_resolve", {"localhost"}), "127.0.0.1");
  EXPECT_EQ(Text("network_resolve", {"10.20.30.40"}), "10.20.30.40");
  // The old short form: the last part fills the bytes left over, so 127.1 means 127.0.0.1.
  EXPECT_EQ(Text("network_resolve", {"127.1"}), "127.0.0.1");
}

TEST_F(NetBuiltins, TimeoutsAreMillisecondsOfTheSocket) {
  // Type 1 is UDP, which has its descriptor from the start, so the options can be read back.
  const int socket = static_cast<int>(Real("network_create_socket", {1}));
  // The receive time-out comes first, then the send time-out. 1500 ms is stored as 1 second and
  // 500000 microseconds, which the sum below joins again.
  EXPECT_EQ(Real("network_set_timeout", {socket, 250, 1500}), 0);
  timeval t{};
  socklen_t n = sizeof t;
  ASSERT_EQ(getsockopt(SocketOf(socket)->descriptor, SOL_SOCKET, SO_RCVTIMEO, &t, &n), 0);
  // The system keeps time-outs in clock ticks: a few milliseconds may be added.
  EXPECT_NEAR(t.tv_sec * 1000 + t.tv_usec / 1000, 250, 10);
  ASSERT_EQ(getsockopt(SocketOf(socket)->descriptor, SOL_SOCKET, SO_SNDTIMEO, &t, &n), 0);
  EXPECT_NEAR(t.tv_sec * 1000 + t.tv_usec / 1000, 1500, 10);
  // A TCP socket has no descriptor before it connects: the system refuses.
  const int tcp = static_cast<int>(Real("network_create_socket", {0}));
  EXPECT_EQ(Real("network_set_timeout", {tcp, 250, 250}), -1);
}

TEST_F(NetBuiltins, ConfigSetsTheTimeoutTheConnectModeAndReliability) {
  // The fraction is dropped, not rounded: 1234.9 becomes 1234.
  EXPECT_EQ(Real("network_set_config", {0, 1234.9}), 0);
  EXPECT_EQ(g_NetworkSettings.connectTimeoutMs, 1234);
  // The switch turns on only above one half: 0.6 sets it, while exactly 0.5 clears it.
  EXPECT_EQ(Real("network_set_config", {1, 0.6}), 0);
  EXPECT_TRUE(g_NetworkSettings.nonBlockingConnect);
  EXPECT_EQ(Real("network_set_config", {1, 0.5}), 0);
  EXPECT_FALSE(g_NetworkSettings.nonBlockingConnect);
  const int socket = static_cast<int>(Real("network_create_socket", {1}));
  const int server = static_cast<int>(Real("network_create_server", {1, 0, 2}));
  // Parameter 2 turns reliability on for a socket and 3 turns it off. The flag is read back each
  // time because the result is 0 even where nothing changes, as for the server and for id 99
  // below.
  EXPECT_EQ(Real("network_set_config", {2, socket}), 0);
  EXPECT_TRUE(SocketOf(socket)->reliable);
  EXPECT_EQ(Real("network_set_config", {3, socket}), 0);
  EXPECT_FALSE(SocketOf(socket)->reliable);
  EXPECT_EQ(Real("network_set_config", {2, server}), 0); // a server slot holds no socket
  // Network_SlotSocket also finds a server's own socket, which SocketOf would not, and its flag
  // must still be off.
  EXPECT_FALSE(Network_SlotSocket(server)->reliable);
  EXPECT_EQ(Real("network_set_config", {2, 99}), 0);
}

TEST_F(NetBuiltins, ABoundSocketThatCannotBindIsNotMade) {
  // Keeps the port occupied for the whole test, so the bind below has to fail.
  Peer holder;
  const int taken = holder.BindUdp();
  EXPECT_EQ(Real("network_create_socket_ext", {1, taken}), -1);
  EXPECT_TRUE(Saw("Can't bind port " + std::to_string(taken)));
  // The failed bind must leave no slot taken.
  EXPECT_EQ(UsedSlots(), 0);
  const int tcp = static_cast<int>(Real("network_create_socket_ext", {0, 0}));
  ASSERT_GE(tcp, 0);
  // A TCP socket made this way is bound at once, here to a free port the system picks for 0.
  EXPECT_GT(BoundPort(tcp), 0);
}

TEST_F(NetBuiltins, TheNetworkDebugOptionDumpsWhatGoesAndComes) {
  // The option is global and NetTest does not reset it, so the test turns it off again itself.
  g_CommandLine.networkDebug = true;
  Peer listener;
  const int port = listener.Listen();
  const int socket = static_cast<int>(Real("network_create_socket", {0}));
  ASSERT_EQ(Real("network_connect_raw", {socket, "127.0.0.1", port}), 0);
  Peer peer = listener.Accept();
  const int buffer = BufferOf("Hi!");
  Real("network_send_packet", {socket, buffer, 3});
  // The dump shows the three payload bytes without the frame's header: 48 69 21 is "Hi!". The text
  // column prints the exclamation mark as a dot.
  EXPECT_TRUE(Saw("WRI : 00000000 ::  48 69 21\t H i .\n"));
  peer.Send("Yo");
  // Received data is handled during a tick, so the RCV line is there once the event has been
  // recorded. The connection is raw, so two bytes without a header are enough.
  ASSERT_TRUE(TickForEvents(1));
  g_CommandLine.networkDebug = false;
  EXPECT_TRUE(Saw("RCV : 00000000 ::  59 6f\t Y o\n"));
}

} // namespace
} // namespace nettest
