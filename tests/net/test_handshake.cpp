// The connect handshake, from both sides: the runtime's server against
// clients on plain sockets, the runtime's client against servers on plain
// sockets (in a thread while the client blocks), and the runtime against
// itself.
#include "NetTest.h"

#include "Files/Networking/Networking_Manager.h"
#include "Files/Networking/Networking_Wire.h"
#include "Files/Networking/znServer.h"
#include "Files/Networking/znSocket.h"

#include <thread>

namespace nettest {
namespace {

// The length is given because the text ends in a zero byte that counts: 17 characters and the zero
// make 18. Without it the string would stop at 17.
const std::string kGreeting("QF:Vandle-Connect\0", 18);

// Four words, 16 bytes; the third word is the packet's own size.
std::string Login() {
  return U32(netwire::kLoginWord1) + U32(netwire::kLoginWord2) + U32(16) + U32(netwire::kLoginWord4);
}
// Three words, 12 bytes, again with the size as the third.
std::string Confirmation() { return U32(netwire::kConfirmWord1) + U32(netwire::kConfirmWord2) + U32(12); }

// Fixture for both sides of the connect: the server greets, the client answers with a login, the
// server confirms. Its helpers start a runtime server on a free port, bring a plain client to the
// accepted state before any login, and count slots to show that nothing is left behind.
class Handshake : public NetTest {
protected:
  int Server(int maximum = 4) {
    int id = static_cast<int>(Real("network_create_server", {0, 0, maximum}));
    EXPECT_GE(id, 0);
    return id;
  }
  // A plain client of a runtime server, once the server has accepted it.
  bool Join(Peer &client, int server) {
    // Compares with the count before the connect, so it also works for a server that already has
    // clients. The server is looked up again on each tick rather than held by pointer.
    const int before = ServerOf(server)->clientCount;
    return client.Connect(BoundPort(server)) && TickUntil([&] { return ServerOf(server)->clientCount > before; });
  }
  // Counts servers as well as clients: a server with one client makes 2.
  int UsedSlots() {
    int n = 0;
    for (const NetworkSlot &s : g_NetworkSlots) n += s.used ? 1 : 0;
    return n;
  }
};

TEST_F(Handshake, TheWireWordsAreTheFixedOnes) {
  EXPECT_EQ(kGreeting.size(), 18u);
  EXPECT_EQ(netwire::kGreetingSize, 18);
  EXPECT_EQ(std::string(netwire::kRefusal, netwire::kRefusalSize), "QF:BYE");
  EXPECT_EQ(Login().size(), 16u);
  EXPECT_EQ(Confirmation().size(), 12u);
  EXPECT_NE(netwire::kLoginWord1, netwire::kConfirmWord1);
}

TEST_F(Handshake, AServerGreetsConfirmsALoginAndRaisesTheConnectEvent) {
  const int server = Server();
  Peer client;
  ASSERT_TRUE(Join(client, server));
  EXPECT_EQ(client.Exactly(18), kGreeting);
  // The greeting goes out on accept, but the game hears of the client only after a valid login.
  EXPECT_TRUE(Events().empty());
  ASSERT_TRUE(client.Send(Login()));
  ASSERT_TRUE(TickForEvents(1));
  EXPECT_EQ(client.Exactly(12), Confirmation());
  const NetEvent connect = Events()[0];
  EXPECT_EQ(connect.type, NETWORK_EVENT_CONNECT);
  EXPECT_EQ(connect.Num("type"), 1);
  EXPECT_EQ(connect.Num("id"), server);
  const int slot = static_cast<int>(connect.Num("socket"));
  EXPECT_NE(slot, server);
  // Marks the slot as one that a server accepted. Its closing raises a disconnect event, which a
  // socket made by the game doesn't get.
  EXPECT_TRUE(g_NetworkSlots[slot].serverClient);
  EXPECT_EQ(connect.Num("port"), BoundPort(server));
  EXPECT_EQ(connect.Str("ip"), "127.0.0.1");
  EXPECT_EQ(connect.keyCount, 5);
  EXPECT_TRUE(Saw("Client(" + std::to_string(slot) + ") Connected: 127.0.0.1"));

  ASSERT_TRUE(client.Send(Frame("hi there")));
  ASSERT_TRUE(TickForEvents(2));
  EXPECT_EQ(Events()[1].type, NETWORK_EVENT_DATA);
  EXPECT_EQ(Events()[1].Num("id"), slot);
  EXPECT_EQ(Events()[1].bytes, "hi there");

  client.Close();
  ASSERT_TRUE(TickForEvents(3));
  const NetEvent &gone = Events()[2];
  EXPECT_EQ(gone.type, NETWORK_EVENT_DISCONNECT);
  EXPECT_EQ(gone.Num("id"), server);
  EXPECT_EQ(gone.Num("socket"), slot);
  EXPECT_EQ(gone.Num("port"), BoundPort(server)); // the server's port, not the client's
  EXPECT_EQ(gone.Str("ip"), "127.0.0.1");
  // By the time the event is seen the slot is free again and the server has stopped counting the
  // client.
  EXPECT_FALSE(g_NetworkSlots[slot].used);
  EXPECT_EQ(ServerOf(server)->clientCount, 0);
}

TEST_F(Handshake, ASilentClientCountsButRaisesNoEvents) {
  // With room for one, a client that never logs in still takes the only place, so the second is
  // refused.
  const int server = Server(1);
  Peer silent;
  ASSERT_TRUE(Join(silent, server));
  EXPECT_EQ(silent.Exactly(18), kGreeting);
  Tick(20);
  EXPECT_EQ(ServerOf(server)->clientCount, 1);
  Peer second;
  ASSERT_TRUE(second.Connect(BoundPort(server)));
  ASSERT_TRUE(TickUntil([&] { return Saw("Client Refused: 127.0.0.1"); }));
  // The refusal is the six bytes QF:BYE in place of the greeting, followed by a close.
  EXPECT_EQ(second.Exactly(6), "QF:BYE");
  EXPECT_TRUE(second.SeesClose());
  EXPECT_EQ(ServerOf(server)->clientCount, 1);
  silent.Close();
  ASSERT_TRUE(TickUntil([&] { return ServerOf(server)->clientCount == 0; }));
  Tick(5);
  // A client the game was never told about also leaves without a disconnect event.
  EXPECT_TRUE(Events().empty());
  // Only the server's own slot remains.
  EXPECT_EQ(UsedSlots(), 1);
}

TEST_F(Handshake, ABadOrShortLoginIsDroppedAndItsSlotFreed) {
  // Two of the three are exactly 16 bytes, the right size with wrong words. The last begins with a
  // real confirmation, so a packet of the other direction isn't taken for a login. Three bytes
  // alone fail too: the server doesn't wait for the rest.
  for (const std::string &bad : {std::string("not a login pkt!"), std::string("abc"), Confirmation() + "xxxx"}) {
    SCOPED_TRACE(bad);
    // Empties the console, or the error text of the previous round would satisfy the wait below at
    // once.
    TakeConsole();
    const int server = Server();
    Peer client;
    ASSERT_TRUE(Join(client, server));
    EXPECT_EQ(UsedSlots(), 2);
    // Takes the greeting off the stream first, so that SeesClose meets the end of the connection
    // and not unread bytes.
    client.Exactly(18);
    ASSERT_TRUE(client.Send(bad));
    ASSERT_TRUE(TickUntil([&] { return Saw("ERROR: login failed\n"); }));
    EXPECT_TRUE(client.SeesClose());
    EXPECT_EQ(UsedSlots(), 1);
    EXPECT_EQ(ServerOf(server)->clientCount, 0);
    Tick(3);
    EXPECT_TRUE(Events().empty());
    Real("network_destroy", {server});
  }
}

// A server on a plain socket that plays its side of the handshake.
struct PlainServer {
  Peer listener;
  std::thread thread;
  // Written by the thread, so read it only after Join.
  std::string login;
  int port = 0;

  void Start(const std::string &greeting, const std::string &answer) {
    // Set before the thread starts, so the test can use the port as soon as Start returns.
    port = listener.Listen();
    // The strings are captured by value because the thread may outlive the arguments of Start.
    thread = std::thread([this, greeting, answer] {
      Peer c = listener.Accept(5000);
      if (!c.Valid()) return;
      c.Send(greeting);
      login = c.Exactly(16);
      c.Send(answer);
      c.SeesClose(5000); // until the client goes
    });
  }
  void Join() {
    if (thread.joinable()) thread.join();
  }
};

TEST_F(Handshake, AClientLogsInAndReadsWhatFollowsTheConfirmation) {
  PlainServer peer;
  // Confirmation and first message go out in one send, so one read may bring both. The client must
  // take just 12 bytes as the handshake and keep the rest for the framed reader.
  peer.Start(kGreeting, Confirmation() + Frame("welcome"));
  const int socket = static_cast<int>(Real("network_create_socket", {0}));
  EXPECT_EQ(Real("network_connect", {socket, "127.0.0.1", peer.port}), 0);
  EXPECT_TRUE(Saw("Socket Connected.\n"));
  ASSERT_TRUE(TickForEvents(1));
  EXPECT_EQ(Events()[0].bytes, "welcome");
  EXPECT_EQ(Events()[0].Num("id"), socket);
  // Destroying the socket closes the connection the thread is waiting on. Joining first would sit
  // out its whole time limit.
  Real("network_destroy", {socket});
  peer.Join();
  EXPECT_EQ(peer.login, Login());
}

TEST_F(Handshake, AWrongGreetingOrConfirmationFailsTheConnect) {
  struct Case {
    const char *name;
    std::string greeting, answer;
  } cases[] = {
      {"greeting", std::string("QF:Vandle-Connecx\0", 18), Confirmation()},
      {"confirmation", kGreeting, U32(netwire::kConfirmWord1) + U32(0) + U32(12)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlainServer peer;
    peer.Start(c.greeting, c.answer);
    const int socket = static_cast<int>(Real("network_create_socket", {0}));
    EXPECT_EQ(Real("network_connect", {socket, "127.0.0.1", peer.port}), -1);
    Real("network_destroy", {socket});
    peer.Join();
  }
}

TEST_F(Handshake, ARefusedPortFailsOnceEitherWay) {
  const int blocking = static_cast<int>(Real("network_create_socket", {0}));
  EXPECT_EQ(Real("network_connect", {blocking, "127.0.0.1", ClosedPort()}), -1);
  // The same socket is used again, so a failed connect must leave it fit for another attempt.
  EXPECT_EQ(Real("network_connect_raw", {blocking, "127.0.0.1", ClosedPort()}), -1);
  EXPECT_TRUE(Events().empty());

  Real("network_set_config", {1, 1});
  for (const char *connect : {"network_connect", "network_connect_raw"}) {
    SCOPED_TRACE(connect);
    Events().clear();
    const int socket = static_cast<int>(Real("network_create_socket", {0}));
    const int port = ClosedPort();
    const double r = Real(connect, {socket, "127.0.0.1", port});
    // A refused connect on this machine may be known at once or only later. Either the call
    // returns -1 and no event follows, or it returns 0 and one failed result arrives. The game is
    // told once, never twice.
    if (r == 0) {
      ASSERT_TRUE(TickForEvents(1));
      Tick(5);
      ASSERT_EQ(Events().size(), 1u);
      const NetEvent &e = Events()[0];
      EXPECT_EQ(e.type, NETWORK_EVENT_CONNECT_RESULT);
      EXPECT_EQ(e.Num("socket"), socket);
      EXPECT_EQ(e.Num("succeeded"), 0);
      EXPECT_EQ(e.Str("ip"), "127.0.0.1");
      EXPECT_EQ(e.Num("port"), port);
      EXPECT_EQ(e.keyCount, 5);
    } else {
      EXPECT_EQ(r, -1);
      Tick(5);
      EXPECT_TRUE(Events().empty());
    }
  }
}

TEST_F(Handshake, ANonBlockingClientLogsIntoTheGamesOwnServer) {
  Real("network_set_config", {1, 1});
  const int server = Server();
  const int socket = static_cast<int>(Real("network_create_socket", {0}));
  ASSERT_EQ(Real("network_connect", {socket, "localhost", BoundPort(server)}), 0);
  ASSERT_TRUE(TickUntil([&] {
    for (const NetEvent &e : Events())
      if (e.type == NETWORK_EVENT_CONNECT_RESULT) return true;
    return false;
  }));
  // Two events and no more: the server's connect and the client's result. The server confirms the
  // login before the client can know it succeeded, which fixes their order.
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[0].type, NETWORK_EVENT_CONNECT); // the server saw the login first
  const int accepted = static_cast<int>(Events()[0].Num("socket"));
  const NetEvent &result = Events()[1];
  EXPECT_EQ(result.Num("socket"), socket);
  EXPECT_EQ(result.Num("succeeded"), 1);
  EXPECT_EQ(result.Num("port"), BoundPort(server));
  EXPECT_TRUE(Saw("handshake start"));
  EXPECT_TRUE(Saw("Socket Connected.\n"));

  const int buffer = BufferOf("ping");
  // Four bytes of payload behind a 12-byte frame header make the 16 reported as sent.
  EXPECT_EQ(Real("network_send_packet", {socket, buffer, 4}), 16);
  ASSERT_TRUE(TickForEvents(3));
  EXPECT_EQ(Events()[2].Num("id"), accepted);
  EXPECT_EQ(Events()[2].bytes, "ping");
}

TEST_F(Handshake, ABlockingConnectServesTheGamesOwnServerMeanwhile) {
  const int server = Server();
  const int socket = static_cast<int>(Real("network_create_socket", {0}));
  // Both ends share this thread. The client waits for a greeting only the server can send, so the
  // call has to keep serving the other sockets, or it would wait until it timed out.
  ASSERT_EQ(Real("network_connect", {socket, "127.0.0.1", BoundPort(server)}), 0);
  // The server's connect event ran inside the call.
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].type, NETWORK_EVENT_CONNECT);
  EXPECT_EQ(Events()[0].Num("id"), server);
}

TEST_F(Handshake, AClientDestroyedByAnEventDuringItsBlockingConnectFailsIt) {
  const int server = Server();
  const int socket = static_cast<int>(Real("network_create_socket", {0}));
  // The event fires inside the connect call, while the client still waits for its confirmation.
  // The call must notice that its slot is gone and return -1 instead of going on with a destroyed
  // socket.
  During([socket](const NetEvent &e) {
    if (e.type == NETWORK_EVENT_CONNECT) Network_DestroySlot(socket);
  });
  EXPECT_EQ(Real("network_connect", {socket, "127.0.0.1", BoundPort(server)}), -1);
  EXPECT_EQ(SocketOf(socket), nullptr);
  ASSERT_EQ(Events().size(), 1u);
  // Its end of the connection is closed: the server sees it go.
  const int accepted = static_cast<int>(Events()[0].Num("socket"));
  ASSERT_TRUE(TickForEvents(2));
  EXPECT_EQ(Events()[1].type, NETWORK_EVENT_DISCONNECT);
  EXPECT_EQ(Events()[1].Num("socket"), accepted);
}

TEST_F(Handshake, AServerThatNeverGreetsTimesTheHandshakeOut) {
  Peer listener;
  // Nothing accepts here, yet the system completes the connection against the listening port. The
  // client therefore gets as far as waiting for a greeting that never comes.
  const int port = listener.Listen();
  // Switched on before the connect, so that the start of the wait and the later check read the
  // same clock.
  UseFakeClock();
  Real("network_set_config", {1, 1});
  Real("network_set_config", {0, 1000});
  const int socket = static_cast<int>(Real("network_create_socket", {0}));
  ASSERT_EQ(Real("network_connect", {socket, "127.0.0.1", port}), 0);
  ASSERT_TRUE(TickUntil([&] { return SocketOf(socket)->handshaking && SocketOf(socket)->handshakeStep == 1; }));
  // The clock stands still, so ticks alone must not bring the timeout on.
  Tick(3);
  EXPECT_TRUE(Events().empty());
  // The clock counts in thousandths of the setting's unit: 1001000 is 1001, one past the limit of
  // 1000.
  Advance(1001000);
  Tick();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].type, NETWORK_EVENT_CONNECT_RESULT);
  EXPECT_EQ(Events()[0].Num("succeeded"), 0);
  EXPECT_TRUE(Saw("handshake wait1 time_expired"));
  // The failure is reported once; later ticks must not find the handshake still pending.
  Tick(3);
  EXPECT_EQ(Events().size(), 1u);
}

TEST_F(Handshake, DestroyingTheServerInsideItsConnectEventIsSafe) {
  const int server = Server();
  // The server goes away in the middle of handling its own client's login, so the code that raised
  // the event can't use the server afterwards.
  During([server](const NetEvent &e) {
    if (e.type == NETWORK_EVENT_CONNECT) Network_DestroySlot(server);
  });
  Peer client;
  ASSERT_TRUE(client.Connect(BoundPort(server)));
  // The null test comes first because ServerOf gives null once the server is destroyed, and
  // reading the count through it would crash.
  ASSERT_TRUE(TickUntil([&] { return ServerOf(server) == nullptr || ServerOf(server)->clientCount == 1; }));
  client.Exactly(18);
  ASSERT_TRUE(client.Send(Login()));
  ASSERT_TRUE(TickForEvents(1));
  EXPECT_EQ(ServerOf(server), nullptr);
  // The login was accepted before the event ran, so the client still receives its confirmation.
  EXPECT_EQ(client.Exactly(12), Confirmation());
  ASSERT_TRUE(client.Send(Frame("after")));
  ASSERT_TRUE(TickForEvents(2));
  // The client stays as an ordinary socket and goes on reading.
  const int slot = static_cast<int>(Events()[0].Num("socket"));
  ASSERT_NE(SocketOf(slot), nullptr);
  // With its server gone the slot loses the mark, so a later close has no server to report to.
  EXPECT_FALSE(g_NetworkSlots[slot].serverClient);
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[1].bytes, "after");
}

} // namespace
} // namespace nettest
