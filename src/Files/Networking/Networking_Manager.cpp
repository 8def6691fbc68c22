#include "Files/Networking/Networking_Manager.h"

#include "Files/Base/Timing.h"
#include "Files/Networking/Networking_Reliable.h"
#include "Files/Networking/znServer.h"
#include "Files/Networking/znSocket.h"
#include "Files/Object/Object.h"
#include "Files/Run/Run.h"
#include "Files/Support/Support.h"
#include "Files/Variable/Variable.h"

#include <arpa/inet.h>
#include <cstring>
#include <initializer_list>

NetworkSlot g_NetworkSlots[NETWORK_SLOTS] = {};
NetworkSettings g_NetworkSettings = {50000, false, false, INADDR_ANY};
int64_t (*g_NetworkClock)() = Timing_Time;
bool (*g_NetworkDatagramFilter)(const uint8_t *data, int length, const char *host, int port) = nullptr;

namespace {

// Performs other-event 68 on every instance of every object that has it,
// each instance as self and other. Data events run even while a room change
// is pending; the others go through the instance form, which then runs only
// create and destroy events.
void PerformNetworkEvent(int type) {
  const EventObjectList &list = EventListTable[EVENT_OTHER][NETWORK_EVENT_SUBTYPE];
  for (int i = 0; i < list.count; ++i) {
    CObject *object = Object_Get(list.objects[i]);
    if (object == nullptr) continue;
    SLinkedListIterator<CInstance> it = Object_GetInstanceIterator(object);
    while (CInstance *instance = SLinkedList_IteratorValue(&it)) {
      SLinkedList_IteratorNext(&it);
      if (type == NETWORK_EVENT_DATA)
        PerformEvent(instance, instance, instance->i_objindex, EVENT_OTHER, NETWORK_EVENT_SUBTYPE);
      else
        PerformInstanceEvent(instance, instance, EVENT_OTHER, NETWORK_EVENT_SUBTYPE);
    }
  }
}

// The map this module hands to every networking event, recognised by its
// container and the slot's serial: a game that destroyed it (and perhaps
// made another map in the same slot) gets a fresh one, never its own refilled.
struct EventMap {
  int id = -1;
  CDS_Map *map = nullptr;
  uint32_t serial = 0;
};
EventMap g_EventMap;

int PrepareEventMap() {
  EventMap &m = g_EventMap;
  if (m.id >= 0 && DS_MapTable.Get(m.id) == m.map && DS_MapTable.Serial(m.id) == m.serial && m.map != nullptr) {
    DS_MapClear(m.id);
    return m.id;
  }
  m.id = DS_MapCreate();
  m.map = DS_MapTable.Get(m.id);
  m.serial = DS_MapTable.Serial(m.id);
  return m.id;
}

// One key of an event map: the string when there is one, else the real.
struct EventKey {
  const char *key;
  double real;
  const char *text = nullptr;
};

// Fills the map with the keys in their order and performs the event.
void RaiseEvent(int type, std::initializer_list<EventKey> keys) {
  const int map = PrepareEventMap();
  for (const EventKey &k : keys) DS_MapAddKeyValue(g_EventMap.map, k.key, k.real, k.text);
  // Events may nest (a blocking connect inside an event polls the servers):
  // the outer event gets its async_load back.
  const int outer = AsyncLoadMap;
  AsyncLoadMap = map;
  if (g_NetworkEventHandler != nullptr) g_NetworkEventHandler(type);
  AsyncLoadMap = outer;
}

void ReleaseSocket(znSocket *socket) {
  if (socket != nullptr) socket->Release();
}

} // namespace

void (*g_NetworkEventHandler)(int type) = PerformNetworkEvent;

bool Network_SetBindAddress(const char *dotted) {
  in_addr address;
  if (dotted == nullptr || inet_pton(AF_INET, dotted, &address) != 1) return false;
  g_NetworkSettings.bindAddress = address.s_addr;
  return true;
}

void Network_ResetSettings() {
  g_NetworkSettings.connectTimeoutMs = 50000;
  g_NetworkSettings.nonBlockingConnect = false;
  g_NetworkSettings.bindAddress = htonl(INADDR_ANY);
}

void Network_Start() { g_NetworkSettings.started = true; }

void Network_ClearTable() { std::memset(g_NetworkSlots, 0, sizeof g_NetworkSlots); }

int Network_AllocSlot() {
  for (int i = 0; i < NETWORK_SLOTS; ++i) {
    if (!g_NetworkSlots[i].used) {
      g_NetworkSlots[i] = {true, false, nullptr, nullptr};
      return i;
    }
  }
  return -1;
}

void Network_DestroySlot(int id) {
  if (id < 0 || id >= NETWORK_SLOTS || !g_NetworkSlots[id].used) return;
  NetworkSlot slot = g_NetworkSlots[id];
  g_NetworkSlots[id] = {false, false, nullptr, nullptr};
  if (slot.server != nullptr) {
    // Its clients stay in their slots as ordinary sockets.
    for (NetworkSlot &other : g_NetworkSlots) {
      if (other.used && other.serverClient && other.socket != nullptr && slot.server->RemoveClient(other.socket))
        other.serverClient = false;
    }
    slot.server->Release();
  }
  if (slot.socket != nullptr) {
    for (NetworkSlot &other : g_NetworkSlots)
      if (other.used && other.server != nullptr) other.server->RemoveClient(slot.socket);
    slot.socket->Close();
    slot.socket->state = SOCKET_STATE_DISCONNECTED;
    ReleaseSocket(slot.socket);
  }
}

int Network_FreeSlotOf(znSocket *socket) {
  for (int i = 0; i < NETWORK_SLOTS; ++i) {
    NetworkSlot &slot = g_NetworkSlots[i];
    if (!slot.used || slot.socket != socket) continue;
    znServer *server = slot.server;
    slot = {false, false, nullptr, nullptr};
    ReleaseSocket(socket);
    if (server != nullptr) server->Release();
    return i;
  }
  return -1;
}

znSocket *Network_SlotSocket(int id) {
  if (id < 0 || id >= NETWORK_SLOTS || !g_NetworkSlots[id].used) return nullptr;
  const NetworkSlot &slot = g_NetworkSlots[id];
  if (slot.socket != nullptr) return slot.socket;
  return slot.server != nullptr ? slot.server->listening : nullptr;
}

void Network_Tick() {
  for (int i = 0; i < NETWORK_SLOTS; ++i) {
    if (!g_NetworkSlots[i].used) continue;
    if (znSocket *socket = g_NetworkSlots[i].socket) {
      SocketHold hold(socket);
      socket->Tick();
      // Read in the same step, unless an event destroyed it or a server reads it.
      if (hold.Gone() || g_NetworkSlots[i].socket != socket || g_NetworkSlots[i].serverClient) continue;
      if (socket->receiveBuffer == nullptr || socket->connecting || socket->handshaking) continue;
      if (socket->type == SOCKET_TYPE_TCP)
        socket->ReadMessages(nullptr);
      else if (socket->type == SOCKET_TYPE_UDP)
        socket->ReadDatagrams();
    } else if (znServer *server = g_NetworkSlots[i].server) {
      server->Poll();
    }
  }
  RUDP_Tick();
}

void Network_PollServers() {
  for (int i = 0; i < NETWORK_SLOTS; ++i)
    if (g_NetworkSlots[i].used && g_NetworkSlots[i].server != nullptr) g_NetworkSlots[i].server->Poll();
}

void Network_Shutdown() {
  for (int i = 0; i < NETWORK_SLOTS; ++i) Network_DestroySlot(i);
  RUDP_Reset();
  // The end of the run: the map goes with the last event that could use it.
  const EventMap &m = g_EventMap;
  if (m.id >= 0 && m.map != nullptr && DS_MapTable.Get(m.id) == m.map && DS_MapTable.Serial(m.id) == m.serial)
    DS_MapDestroy(m.id);
  g_EventMap = EventMap();
  Network_ResetSettings();
}

void Network_PostConnectEvent(int serverId, int socketId, int port, const char *address, bool connected) {
  const int type = connected ? NETWORK_EVENT_CONNECT : NETWORK_EVENT_DISCONNECT;
  RaiseEvent(type, {{"type", double(type)},
                    {"id", double(serverId)},
                    {"socket", double(socketId)},
                    {"port", double(port)},
                    {"ip", 0, address != nullptr ? address : ""}});
}

void Network_PostConnectResult(int socketId, bool succeeded) {
  const znSocket *socket = Network_SlotSocket(socketId);
  RaiseEvent(NETWORK_EVENT_CONNECT_RESULT, {{"type", double(NETWORK_EVENT_CONNECT_RESULT)},
                                            {"socket", double(socketId)},
                                            {"succeeded", succeeded ? 1.0 : 0.0},
                                            {"ip", 0, socket != nullptr ? socket->peerAddress : ""},
                                            {"port", socket != nullptr ? double(socket->port) : 0.0}});
}

void Network_PostDataEvent(int socketId, int bufferId, int size, const char *address, int port) {
  RaiseEvent(NETWORK_EVENT_DATA, {{"type", double(NETWORK_EVENT_DATA)},
                                  {"id", double(socketId)},
                                  {"buffer", double(bufferId)},
                                  {"size", double(size)},
                                  {"ip", 0, address != nullptr ? address : ""},
                                  {"port", double(port)}});
}

void Network_Install() { g_FrameStageHooks.networkTick = Network_Tick; }
