// A burst of clients connecting to a server at once, and a server started
// again on its port while the last run's connections are still closing.
#include "NetTest.h"

#include "Files/Networking/Networking_Manager.h"
#include "Files/Networking/znServer.h"
#include "Files/Networking/znSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {
namespace {

class ServerBursts : public NetTest {};

sockaddr_in BurstLoopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// A client whose connect is started and not waited for; -1 on failure.
int BurstStartConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = BurstLoopback(port);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

int BurstPortOf(int fd, bool peer) {
  sockaddr_in a = {};
  socklen_t n = sizeof a;
  int r = peer ? getpeername(fd, reinterpret_cast<sockaddr *>(&a), &n)
               : getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
  return r == 0 ? ntohs(a.sin_port) : -1;
}

TEST_F(ServerBursts, TwoHundredClientsAtOnceEachGetAConnectEventOrARefusal) {
  constexpr int kClients = 200;
  const int server = static_cast<int>(Real("network_create_server_raw", {0, 0, kClients}));
  ASSERT_GE(server, 0);
  const int port = BoundPort(server);
  // Of the 64 slots the server holds one, so 63 clients find a slot; the
  // 64th client (the 65th connection with the server's) on is refused.
  int freeSlots = 0;
  for (const NetworkSlot &s : g_NetworkSlots) freeSlots += s.used ? 0 : 1;
  ASSERT_EQ(freeSlots, 63);

  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) {
    int fd = BurstStartConnect(port);
    ASSERT_GE(fd, 0) << "client " << i;
    clients.push_back(fd);
  }
  std::vector<std::string> heard(kClients);
  std::set<int> refused;
  size_t accepted = 0;
  // Every client is accounted for: the server holds a connection from its
  // port, or it was told the refusal.
  auto everyClientAnswered = [&] {
    char bytes[16];
    for (int i = 0; i < kClients; ++i) {
      ssize_t n = recv(clients[static_cast<size_t>(i)], bytes, sizeof bytes, MSG_DONTWAIT);
      if (n > 0) heard[static_cast<size_t>(i)].append(bytes, static_cast<size_t>(n));
      if (heard[static_cast<size_t>(i)] == "QF:BYE") refused.insert(i);
    }
    std::set<int> served;
    const znServer *s = ServerOf(server);
    for (int k = 0; k < s->watched->capacity; ++k) {
      const znSocket *c = s->watched->sockets[k];
      if (c != nullptr && c != s->listening && c->descriptor >= 0) served.insert(BurstPortOf(c->descriptor, true));
    }
    accepted = 0;
    for (int fd : clients) accepted += served.count(BurstPortOf(fd, false));
    return accepted + refused.size() == static_cast<size_t>(kClients);
  };
  EXPECT_TRUE(TickUntil(everyClientAnswered, 60000))
      << accepted << " accepted and " << refused.size() << " refused of " << kClients;
  EXPECT_EQ(accepted, 63u);
  EXPECT_EQ(refused.size(), static_cast<size_t>(kClients - 63));
  size_t connects = 0;
  for (const NetEvent &e : Events()) connects += e.type == NETWORK_EVENT_CONNECT ? 1 : 0;
  EXPECT_EQ(connects, 63u);
  EXPECT_EQ(ServerOf(server)->clientCount, 63);
  for (int fd : clients) close(fd);
}

TEST_F(ServerBursts, AServerListensAgainAtOnceOnThePortOfItsLastRun) {
  const int first = static_cast<int>(Real("network_create_server_raw", {0, 0, 4}));
  ASSERT_GE(first, 0);
  const int port = BoundPort(first);
  Peer client;
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(TickForEvents(1));
  // The server's side closes first, so it is the side left in TIME_WAIT.
  Real("network_destroy", {static_cast<int>(Events()[0].Num("socket"))});
  ASSERT_TRUE(client.SeesClose());
  client.Close();
  Real("network_destroy", {first});
  TakeConsole();

  const int again = static_cast<int>(Real("network_create_server_raw", {0, port, 4}));
  ASSERT_GE(again, 0) << TakeConsole();
  EXPECT_EQ(BoundPort(again), port);
  Peer next;
  ASSERT_TRUE(next.Connect(port));
  ASSERT_TRUE(TickForEvents(2));
  EXPECT_EQ(Events()[1].type, NETWORK_EVENT_CONNECT);
  EXPECT_EQ(Events()[1].Num("id"), again);
}

} // namespace
} // namespace nettest
