// Peers that reset their connection before the server greets them: each
// such client is freed whole (descriptor, slot, place in the watched set),
// so no number of them fills a server or outlives it.
#include "NetTest.h"

#include "Files/Networking/Networking_Manager.h"
#include "Files/Networking/Networking_Wire.h"
#include "Files/Networking/znServer.h"
#include "Files/Networking/znSocket.h"

#include <chrono>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {
namespace {

constexpr int kResets = 80; // more than the socket table's 64 slots

int ResetOpenDescriptors() {
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (const dirent *e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1; // the folder's own descriptor
}

int ResetUsedSlots() {
  int n = 0;
  for (const NetworkSlot &s : g_NetworkSlots) n += s.used ? 1 : 0;
  return n;
}

size_t ResetCount(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Connects and resets at once: linger {on, 0 s} makes close() send a reset,
// which loopback delivers before close() returns, so the server accepts a
// connection whose greeting can no longer be sent.
bool ConnectAndReset(int port) {
  Peer p;
  if (!p.Connect(port)) return false;
  const linger abort = {1, 0};
  if (setsockopt(p.Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort) != 0) return false;
  p.Close();
  return true;
}

std::string ResetLogin() {
  return U32(netwire::kLoginWord1) + U32(netwire::kLoginWord2) + U32(16) + U32(netwire::kLoginWord4);
}

class ServerResets : public NetTest {
protected:
  // kResets pairs, each waited for until the server has tried its greeting.
  void ResetMany(znServer *server, int port) {
    TakeConsole();
    for (int i = 0; i < kResets; ++i) {
      ASSERT_TRUE(ConnectAndReset(port)) << "pair " << i;
      ASSERT_TRUE(TickUntil([&] { return Saw("send error") || Saw("Client Refused"); })) << "pair " << i;
      const std::string console = TakeConsole();
      ASSERT_EQ(ResetCount(console, "send error"), 1u) << "pair " << i << ":\n" << console;
      ASSERT_EQ(ResetCount(console, "Client Refused"), 0u) << "pair " << i << ":\n" << console;
      ASSERT_EQ(server->clientCount, 0) << "pair " << i;
      ASSERT_EQ(server->watched->count, 1) << "pair " << i; // the listening socket alone
    }
  }
};

TEST_F(ServerResets, ResetsBeforeTheGreetingLeaveNothingBehind) {
  const int slotsBefore = ResetUsedSlots();
  const int descriptorsBefore = ResetOpenDescriptors();
  const int server = static_cast<int>(Real("network_create_server", {0, 0, 8}));
  ASSERT_GE(server, 0);
  const int port = BoundPort(server);
  const int slotsServing = ResetUsedSlots();
  const int descriptorsServing = ResetOpenDescriptors();

  ResetMany(ServerOf(server), port);
  if (HasFatalFailure()) return;
  EXPECT_EQ(ResetUsedSlots(), slotsServing);
  EXPECT_EQ(ResetOpenDescriptors(), descriptorsServing);

  // A good client after them is greeted, logged in and served.
  {
    Peer good;
    ASSERT_TRUE(good.Connect(port));
    ASSERT_TRUE(TickUntil([&] { return ServerOf(server)->clientCount == 1; }));
    EXPECT_EQ(good.Exactly(netwire::kGreetingSize), std::string(netwire::kGreeting, netwire::kGreetingSize));
    ASSERT_TRUE(good.Send(ResetLogin()));
    ASSERT_TRUE(TickForEvents(1));
    EXPECT_EQ(Events()[0].type, NETWORK_EVENT_CONNECT);
    EXPECT_EQ(Events()[0].Num("id"), server);
    EXPECT_EQ(good.Exactly(netwire::kConfirmSize).size(), static_cast<size_t>(netwire::kConfirmSize));
    ASSERT_TRUE(good.Send(Frame("after the resets")));
    ASSERT_TRUE(TickForEvents(2));
    EXPECT_EQ(Events()[1].bytes, "after the resets");
  }
  ASSERT_TRUE(TickForEvents(3));
  EXPECT_EQ(Events()[2].type, NETWORK_EVENT_DISCONNECT);
  EXPECT_EQ(ResetUsedSlots(), slotsServing);
  EXPECT_EQ(ResetOpenDescriptors(), descriptorsServing);

  Real("network_destroy", {server});
  EXPECT_EQ(ResetUsedSlots(), slotsBefore);
  EXPECT_EQ(ResetOpenDescriptors(), descriptorsBefore);
}

TEST_F(ServerResets, ADestroyedServerGivesBackEverySlot) {
  const int slotsBefore = ResetUsedSlots();
  const int descriptorsBefore = ResetOpenDescriptors();
  const int server = static_cast<int>(Real("network_create_server", {0, 0, 8}));
  ASSERT_GE(server, 0);
  ResetMany(ServerOf(server), BoundPort(server));
  if (HasFatalFailure()) return;
  Real("network_destroy", {server});
  EXPECT_EQ(ResetUsedSlots(), slotsBefore);
  EXPECT_EQ(ResetOpenDescriptors(), descriptorsBefore);
  // A new server has the whole table again.
  const int again = static_cast<int>(Real("network_create_server_raw", {0, 0, NETWORK_SLOTS}));
  ASSERT_GE(again, 0);
  std::vector<Peer> clients(NETWORK_SLOTS - 1 - slotsBefore);
  for (Peer &c : clients) ASSERT_TRUE(c.Connect(BoundPort(again)));
  ASSERT_TRUE(TickForEvents(clients.size()));
  EXPECT_EQ(ResetUsedSlots(), NETWORK_SLOTS);
  EXPECT_FALSE(Saw("Client Refused"));
}

// The debugger's clients take no slot; a reset one is freed all the same.
class ResetQuietDebugger : public ServerDebugger {
public:
  void LoggedIn() override { ++loggedIn; }
  void Disconnected() override { ++disconnected; }
  void Packet(znSocket *, IBuffer *, const uint8_t *, int) override {}
  int loggedIn = 0;
  int disconnected = 0;
};

TEST_F(ServerResets, ADebuggerServerFreesItsResetClients) {
  const int descriptorsBefore = ResetOpenDescriptors();
  ResetQuietDebugger tool;
  struct Owned {
    znServer *server = new znServer(false);
    ~Owned() {
      if (server != nullptr) server->Release();
    }
  } owned;
  znServer *server = owned.server;
  ASSERT_EQ(server->Create(0, 0, 4, &tool), 0);
  const int descriptorsServing = ResetOpenDescriptors();
  const int port = server->listening->BoundPort();
  TakeConsole();
  for (int i = 0; i < kResets; ++i) {
    ASSERT_TRUE(ConnectAndReset(port)) << "pair " << i;
    const auto tried = [&] { return Saw("send error") || Saw("Client Refused"); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!tried() && std::chrono::steady_clock::now() < deadline) server->Poll();
    const std::string console = TakeConsole();
    ASSERT_EQ(ResetCount(console, "send error"), 1u) << "pair " << i << ":\n" << console;
    ASSERT_EQ(server->clientCount, 0) << "pair " << i;
  }
  EXPECT_EQ(ResetOpenDescriptors(), descriptorsServing);
  EXPECT_EQ(tool.loggedIn + tool.disconnected, 0);
  server->Release();
  owned.server = nullptr;
  EXPECT_EQ(ResetOpenDescriptors(), descriptorsBefore);
}

} // namespace
} // namespace nettest
