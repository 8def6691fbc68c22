// The network manager: the table of 64 socket slots that game code addresses
// by id, the global network settings, the per-step update and the networking
// events (asynchronous other-event 68), raised at once with async_load naming
// a map this module keeps for the whole run.
#pragma once

#include <cstdint>

class znSocket;
class znServer;

constexpr int NETWORK_SLOTS = 64;
constexpr int NETWORK_EVENT_SUBTYPE = 68;

// Networking event types.
constexpr int NETWORK_EVENT_CONNECT = 1;
constexpr int NETWORK_EVENT_DISCONNECT = 2;
constexpr int NETWORK_EVENT_DATA = 3;
constexpr int NETWORK_EVENT_CONNECT_RESULT = 4;

struct NetworkSlot {
  bool used;
  bool serverClient; // holds a client accepted by a server, which that server reads
  znSocket *socket;
  znServer *server;
};
extern NetworkSlot g_NetworkSlots[NETWORK_SLOTS];

struct NetworkSettings {
  int connectTimeoutMs;    // network_set_config option 0
  bool nonBlockingConnect; // option 1
  bool started;
  uint32_t bindAddress; // network byte order; every local address unless set
};
extern NetworkSettings g_NetworkSettings;

// The clock of the connect, handshake and reliable-UDP timers: microseconds
// of the runtime's clock unless a test sets its own.
extern int64_t (*g_NetworkClock)();
inline int64_t Network_Now() { return g_NetworkClock(); }

// Every datagram the raw UDP send path is about to send passes here first;
// false drops it as the network would (the send still counts as done).
extern bool (*g_NetworkDatagramFilter)(const uint8_t *data, int length, const char *host, int port);

// Raises a networking event with async_load set; by default it performs
// other-event 68 on the instances that have it. Tests watch events here.
extern void (*g_NetworkEventHandler)(int type);

// The address servers and bound sockets listen on, as dotted text ("0.0.0.0"
// for every local address); false for text that is no IPv4 address.
bool Network_SetBindAddress(const char *dotted);
void Network_ResetSettings();
// The platform's network start-up (nothing on this platform), once.
void Network_Start();

void Network_ClearTable();
int Network_AllocSlot();
void Network_DestroySlot(int id);
int Network_FreeSlotOf(znSocket *socket);
// The socket a send or time-out uses: the slot's socket or its server's
// listening socket; null for an id outside the table or a free slot.
znSocket *Network_SlotSocket(int id);

void Network_Tick();
void Network_PollServers();
void Network_Shutdown();

void Network_PostConnectEvent(int serverId, int socketId, int port, const char *address, bool connected);
void Network_PostConnectResult(int socketId, bool succeeded);
void Network_PostDataEvent(int socketId, int bufferId, int size, const char *address, int port);

// The built-ins, registered in their fixed order (Networking_Functions.cpp).
void InitNetworkFunctions();

// Joins the registration, the per-step update and the shutdown to the loop.
void Network_Install();
