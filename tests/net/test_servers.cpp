// Raw and UDP servers, the client limit, servers destroyed under their
// clients and inside their own events, and descriptors past FD_SETSIZE.
#include "NetTest.h"

#include "Files/Networking/Networking_Manager.h"
#include "Files/Networking/Networking_Wire.h"
#include "Files/Networking/znServer.h"
#include "Files/Networking/znSocket.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

namespace nettest {
namespace {

// Runs the networking built-ins by name against real sockets on the loopback address. A test makes
// a server, connects or sends from a Peer, ticks until enough events are recorded, and then
// compares events, slot table and log. The count given to TickForEvents is a running total, so
// event n - 1 is read after waiting for n. Servers are mostly made on port 0 and their real port
// is asked for with BoundPort. Slots are global, and an accepted client takes one just as its
// server does.
class Servers : public NetTest {
protected:
  // Port 0 lets the system pick a free port, so tests cannot collide on a fixed one. A failed
  // creation is only recorded, because a fatal assertion cannot be used in a function that returns
  // a value; the negative id is still returned.
  int RawServer(int maximum = 4) {
    int id = static_cast<int>(Real("network_create_server_raw", {0, 0, maximum}));
    EXPECT_GE(id, 0);
    return id;
  }
};

TEST_F(Servers, ARawServerRaisesConnectOnAcceptAndDisconnectOnClose) {
  const int server = RawServer();
  const int port = BoundPort(server);
  Peer client;
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(TickForEvents(1));
  // Taken as a copy, so it stays as it was while later ticks record more events.
  const NetEvent connect = Events()[0];
  EXPECT_EQ(connect.type, NETWORK_EVENT_CONNECT);
  EXPECT_EQ(connect.Num("id"), server);
  EXPECT_EQ(connect.Num("port"), port);
  EXPECT_EQ(connect.Str("ip"), "127.0.0.1");
  // In a connect event id is the server and socket is the new client's slot. In the client's data
  // events that slot arrives as id, which is why both are compared with this number.
  const int slot = static_cast<int>(connect.Num("socket"));
  EXPECT_EQ(client.Recv(64, 50), ""); // no greeting
  ASSERT_TRUE(client.Send("raw bytes"));
  ASSERT_TRUE(TickForEvents(2));
  EXPECT_EQ(Events()[1].Num("id"), slot);
  EXPECT_EQ(Events()[1].bytes, "raw bytes");
  client.Close();
  ASSERT_TRUE(TickForEvents(3));
  EXPECT_EQ(Events()[2].type, NETWORK_EVENT_DISCONNECT);
  EXPECT_EQ(Events()[2].Num("socket"), slot);
  EXPECT_EQ(Events()[2].Num("port"), port);
  EXPECT_FALSE(g_NetworkSlots[slot].used);
  EXPECT_TRUE(Saw("Client(" + std::to_string(slot) + ") Disconnected: 127.0.0.1"));
}

TEST_F(Servers, AtTheMaximumFurtherClientsAreRefusedAndNotCounted) {
  const int server = RawServer(2);
  Peer a, b, c;
  ASSERT_TRUE(a.Connect(BoundPort(server)));
  ASSERT_TRUE(b.Connect(BoundPort(server)));
  ASSERT_TRUE(TickForEvents(2));
  // Connecting succeeds even for a client over the limit, since the server refuses only when a
  // tick accepts it. The refusal is six bytes and then a close.
  ASSERT_TRUE(c.Connect(BoundPort(server)));
  ASSERT_TRUE(TickUntil([&] { return Saw("Client Refused: 127.0.0.1\n"); }));
  EXPECT_EQ(c.Exactly(6), "QF:BYE");
  EXPECT_TRUE(c.SeesClose());
  EXPECT_EQ(ServerOf(server)->clientCount, 2);
  // The refused client raised no connect event: there are still just the two of a and b.
  EXPECT_EQ(Events().size(), 2u);
  // A place freed by a leaving client is taken again.
  a.Close();
  // The disconnect has to be handled before d connects, or the place would still count as taken.
  ASSERT_TRUE(TickForEvents(3));
  Peer d;
  ASSERT_TRUE(d.Connect(BoundPort(server)));
  ASSERT_TRUE(TickForEvents(4));
  EXPECT_EQ(Events()[3].type, NETWORK_EVENT_CONNECT);
  EXPECT_EQ(ServerOf(server)->clientCount, 2);
}

TEST_F(Servers, AClientWithoutAFreeSlotIsRefused) {
  const int server = RawServer(8);
  std::vector<int> fillers;
  // Sockets are created until the built-in returns a negative id, which uses up the slots the
  // server left. The server's own limit of 8 is then not what refuses the client, as its count of
  // 0 confirms.
  for (int id; (id = static_cast<int>(Real("network_create_socket", {0}))) >= 0;) fillers.push_back(id);
  Peer client;
  ASSERT_TRUE(client.Connect(BoundPort(server)));
  ASSERT_TRUE(TickUntil([&] { return Saw("Client Refused: 127.0.0.1\n"); }));
  EXPECT_EQ(client.Exactly(6), "QF:BYE");
  EXPECT_EQ(ServerOf(server)->clientCount, 0);
  EXPECT_TRUE(Events().empty());
}

TEST_F(Servers, AUdpServersDataEventsCarryItsOwnId) {
  const int server = static_cast<int>(Real("network_create_server", {1, 0, 4}));
  ASSERT_GE(server, 0);
  const int port = BoundPort(server);
  Peer sender;
  const int from = sender.BindUdp();
  // One datagram has a frame and one does not. The first is delivered without its header and the
  // second as it came, so both kinds can share a port.
  ASSERT_TRUE(sender.SendTo(port, Frame("ping")));
  ASSERT_TRUE(sender.SendTo(port, "plain"));
  ASSERT_TRUE(TickForEvents(2));
  // A UDP sender gets no slot of its own: the event names the server, and the sender is known only
  // by its address and port.
  for (const NetEvent &e : Events()) {
    EXPECT_EQ(e.type, NETWORK_EVENT_DATA);
    EXPECT_EQ(e.Num("id"), server);
    EXPECT_EQ(e.Str("ip"), "127.0.0.1");
    EXPECT_EQ(e.Num("port"), from);
  }
  EXPECT_EQ(Events()[0].bytes, "ping");
  EXPECT_EQ(Events()[1].bytes, "plain");
  // Its socket answers the sender: sends go out through the listening socket.
  const int buffer = BufferOf("pong");
  EXPECT_EQ(Real("network_send_udp_raw", {server, "127.0.0.1", from, buffer, 4}), 4);
  EXPECT_EQ(sender.RecvFrom(), "pong");
}

TEST_F(Servers, ADestroyedServersClientsKeepTheirIds) {
  const int server = RawServer();
  Peer client;
  ASSERT_TRUE(client.Connect(BoundPort(server)));
  ASSERT_TRUE(TickForEvents(1));
  const int slot = static_cast<int>(Events()[0].Num("socket"));
  // Destroying a server frees its own slot only. The accepted client stays open under the same id
  // and is no longer marked as a server's client, so nothing ties it to the freed slot.
  Real("network_destroy", {server});
  EXPECT_FALSE(g_NetworkSlots[server].used);
  ASSERT_NE(SocketOf(slot), nullptr);
  EXPECT_FALSE(g_NetworkSlots[slot].serverClient);
  ASSERT_TRUE(client.Send(Frame("still here")));
  ASSERT_TRUE(TickForEvents(2));
  EXPECT_EQ(Events()[1].Num("id"), slot);
  EXPECT_EQ(Events()[1].bytes, "still here");
  // Its own socket answers too.
  const int buffer = BufferOf("yes");
  EXPECT_EQ(Real("network_send_raw", {slot, buffer, 3}), 3);
  EXPECT_EQ(client.Exactly(3), "yes");
}

TEST_F(Servers, DestroyingASocketInsideItsDataEventStopsTheReader) {
  const int server = RawServer();
  Peer client;
  ASSERT_TRUE(client.Connect(BoundPort(server)));
  ASSERT_TRUE(TickForEvents(1));
  const int slot = static_cast<int>(Events()[0].Num("socket"));
  // The handler runs inside the data event, while the reader may still hold further frames for the
  // slot being destroyed.
  During([](const NetEvent &e) {
    if (e.type == NETWORK_EVENT_DATA) Network_DestroySlot(static_cast<int>(e.Num("id")));
  });
  // One send carries all three frames, so the later two can already be received when the first
  // one's event destroys the socket.
  ASSERT_TRUE(client.Send(Frame("one") + Frame("two") + Frame("three")));
  ASSERT_TRUE(TickForEvents(2));
  // These ticks give a leftover frame or a disconnect event the chance to show up. The total stays
  // at 2: the connect and "one".
  Tick(5);
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[1].bytes, "one");
  EXPECT_FALSE(g_NetworkSlots[slot].used);
  EXPECT_EQ(ServerOf(server)->clientCount, 0);
  EXPECT_TRUE(client.SeesClose());
}

TEST_F(Servers, DestroyingTheServerInsideADataEventOfItsUdpSocket) {
  const int server = static_cast<int>(Real("network_create_server", {1, 0, 4}));
  Peer sender;
  sender.BindUdp();
  During([server](const NetEvent &) { Network_DestroySlot(server); });
  // Both datagrams are sent before the first tick, so the second can be waiting when the first
  // one's event destroys the server. It must not raise an event.
  ASSERT_TRUE(sender.SendTo(BoundPort(server), "a"));
  ASSERT_TRUE(sender.SendTo(BoundPort(server), "b"));
  ASSERT_TRUE(TickForEvents(1));
  Tick(3);
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_EQ(ServerOf(server), nullptr);
}

TEST_F(Servers, ABadPortOrTypeMakesNoServer) {
  // 70000 is above 65535, the highest port number. The cases after it are an unknown type and a
  // port that another listener already holds.
  EXPECT_EQ(Real("network_create_server", {0, 70000, 4}), -1);
  EXPECT_TRUE(Saw("cannot bind port"));
  EXPECT_EQ(Real("network_create_server", {5, 0, 4}), -1);
  Peer holder;
  const int taken = holder.Listen();
  EXPECT_EQ(Real("network_create_server", {0, taken, 4}), -1);
  // A failed creation has to give its slot back, or repeated failures would use up the table.
  for (const NetworkSlot &s : g_NetworkSlots) EXPECT_FALSE(s.used);
}

// With the descriptor limit raised, descriptors past FD_SETSIZE are served
// (or refused) like any other; nothing writes outside a descriptor set.
TEST_F(Servers, DescriptorsPastFdSetSizeAreServed) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit raised = saved;
  const rlim_t want = FD_SETSIZE + 64;
  // The limits are only ever raised here. Lifting the hard limit needs privileges, so a refusal
  // skips the test.
  if (raised.rlim_cur < want) raised.rlim_cur = want;
  if (raised.rlim_max < want) raised.rlim_max = want;
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) GTEST_SKIP() << "the descriptor limit cannot be raised here";
  // A new descriptor takes the lowest free number. Filling the numbers below FD_SETSIZE therefore
  // pushes the sockets made afterwards past it.
  std::vector<int> fillers;
  int fd;
  while ((fd = open("/dev/null", O_RDONLY)) >= 0 && fd < FD_SETSIZE + 4) fillers.push_back(fd);
  // The descriptor that ended the loop was not stored by it, so it is added here to be closed with
  // the others.
  if (fd >= 0) fillers.push_back(fd);
  ASSERT_GE(fd, FD_SETSIZE);

  const int server = static_cast<int>(Real("network_create_server", {0, 0, 1}));
  ASSERT_GE(server, 0);
  EXPECT_GE(Network_SlotSocket(server)->descriptor, FD_SETSIZE);
  Peer client, refused;
  ASSERT_TRUE(client.Connect(BoundPort(server)));
  EXPECT_GE(client.Fd(), FD_SETSIZE);
  // This server is not raw: the connect event comes only after the login, so the wait is for the
  // client count. The client reads 18 bytes, sends four words (16 bytes), and reads 12 more.
  ASSERT_TRUE(TickUntil([&] { return ServerOf(server)->clientCount == 1; }));
  EXPECT_EQ(client.Exactly(18).size(), 18u);
  ASSERT_TRUE(client.Send(U32(netwire::kLoginWord1) + U32(netwire::kLoginWord2) + U32(16) + U32(0)));
  ASSERT_TRUE(TickForEvents(1));
  EXPECT_EQ(client.Exactly(12).size(), 12u);
  ASSERT_TRUE(client.Send(Frame("far")));
  ASSERT_TRUE(TickForEvents(2));
  EXPECT_EQ(Events()[1].bytes, "far");
  ASSERT_TRUE(refused.Connect(BoundPort(server)));
  ASSERT_TRUE(TickUntil([&] { return Saw("Client Refused"); }));
  EXPECT_EQ(refused.Exactly(6), "QF:BYE");

  // A client socket past the limit connects and reads as well.
  const int socket = static_cast<int>(Real("network_create_socket", {0}));
  ASSERT_EQ(Real("network_connect", {socket, "127.0.0.1", BoundPort(server)}), -1); // the server is full
  // The networking sockets are closed before the fillers, and the old limit comes back last, so
  // later tests work with ordinary descriptors again.
  Network_Shutdown();
  for (int f : fillers) close(f);
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(Servers, ShutdownClosesEveryConnection) {
  const int server = RawServer();
  Peer client;
  ASSERT_TRUE(client.Connect(BoundPort(server)));
  ASSERT_TRUE(TickForEvents(1));
  // Accepted clients are closed along with the listening socket: the peer sees its connection end
  // and no slot stays in use.
  Network_Shutdown();
  EXPECT_TRUE(client.SeesClose());
  for (const NetworkSlot &s : g_NetworkSlots) EXPECT_FALSE(s.used);
}

} // namespace
} // namespace nettest
