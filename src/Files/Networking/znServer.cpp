/*
 * Serves one listening endpoint in short steps. Create opens it, and each Poll then waits a
 * fraction of a millisecond and handles what is ready. On TCP a new connection joins the watched
 * set; its bytes pass through the socket's ReadMessages and come back as messages to
 * HandleMessage, which checks the login and then hands data on as events or debugger packets. On
 * UDP the one socket stands in for all senders. Handlers run inside these steps and may release
 * the server or a client, so holds delay the deletion and the released flags are tested
 * afterwards.
 */
#include "Files/Networking/znServer.h"

#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Networking/Networking_Manager.h"
#include "Files/Networking/Networking_Wire.h"
#include "Files/Networking/znSocket.h"
#include "Platform/MemoryManager.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <vector>

namespace {

const char *const kModule = "Files/Networking/znServer";
const timespec kPollWait = {0, 100000}; // 100 microseconds: a step is not held up

// ppoll is used because poll counts in whole milliseconds and cannot express this wait. A signal
// only restarts it; 0 means nothing became ready, a negative result is a real failure.
int WaitReadable(pollfd *fds, nfds_t count) {
  int r;
  do {
    r = ppoll(fds, count, &kPollWait, nullptr);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Hang-up and error count as ready too: the read that follows is what finds the connection gone
// and gets the client removed.
bool Ready(const pollfd &p) { return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0; }

// True when another connection waits on the listening descriptor, without waiting.
bool AnotherPending(int descriptor) {
  pollfd p = {descriptor, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLIN) != 0;
}

void PeerText(const sockaddr_in &address, char out[16]) {
  std::memset(out, 0, 16);
  inet_ntop(AF_INET, &address.sin_addr, out, 16);
}

} // namespace

bool ServerSocketSet::Add(znSocket *socket) {
  for (int i = 0; i < capacity; ++i) {
    if (sockets[i] == nullptr) {
      sockets[i] = socket;
      ++count;
      return true;
    }
  }
  return false;
}

// The entry is emptied in place and the others do not move, so the indexes PollTCP noted before
// serving stay right.
bool ServerSocketSet::Remove(znSocket *socket) {
  for (int i = 0; i < capacity; ++i) {
    if (sockets[i] == socket) {
      sockets[i] = nullptr;
      --count;
      return true;
    }
  }
  return false;
}

bool ServerSocketSet::Contains(const znSocket *socket) const {
  for (int i = 0; i < capacity; ++i)
    if (sockets[i] == socket) return true;
  return false;
}

znServer::znServer(bool isRaw)
    : listening(nullptr), watched(new ServerSocketSet{SERVER_SET_CAPACITY, 0, {}}),
      receiveBuffer(
          static_cast<uint8_t *>(MemoryManager_Alloc(SERVER_RECEIVE_BUFFER, kModule, __LINE__, MEMORY_ZERO_FILL))),
      receiveBufferSize(SERVER_RECEIVE_BUFFER), replyBufferSize(SERVER_REPLY_BUFFER), socketId(-1), raw(isRaw),
      type(0), maxClients(SERVER_MAX_CLIENTS), clientCount(0), debugger(nullptr), m_holds(0), m_released(false) {
  Network_Start();
}

znServer::~znServer() {
  if (listening != nullptr) listening->Release();
  listening = nullptr;
  delete watched;
  watched = nullptr;
  MemoryManager_Free(receiveBuffer);
  receiveBuffer = nullptr;
}

// May delete the server, so the caller must not touch it after dropping its hold.
void znServer::Unhold() {
  if (--m_holds == 0 && m_released) delete this;
}

// When a handler calls this during Poll, the hold count is 1: the server is only marked and its
// listening socket closed, and the ServerHold in Poll deletes it on the way out.
void znServer::Release() {
  if (m_holds == 0) {
    delete this;
    return;
  }
  m_released = true;
  if (listening != nullptr) listening->Close();
}

int znServer::Create(int serverType, int port, int maximum, ServerDebugger *serverDebugger) {
  maxClients = maximum;
  type = serverType;
  if (type != 0 && type != 1) return -1;
  debugger = serverDebugger;
  auto *socket = new znSocket(type);
  // Must be set before Bind, which picks the loopback address by this flag.
  socket->debugger = serverDebugger != nullptr;
  socket->CreateServerSocket();
  if (socket->descriptor < 0) {
    DebugConsole.Output("Error: Can't open main server socket\n");
    delete socket;
    return -1;
  }
  int r = socket->Bind(port);
  if (r != 0) {
    DebugConsole.Output("cannot bind port \n");
    delete socket;
    return r;
  }
  if (type == 0) {
    r = socket->Listen(SOMAXCONN);
    if (r != 0) {
      DebugConsole.Output("cannot listen on selected port\n");
      delete socket;
      return r;
    }
  } else {
    // A UDP server has no accepted clients, so the listening socket itself carries the reply
    // buffer that HandleMessage rewinds.
    socket->replyBuffer = new Buffer_Standard(replyBufferSize, buffer_grow, 1);
  }
  // Stored only once every step has succeeded: after a failure listening is still null and Poll
  // does nothing.
  listening = socket;
  // Port 0 asks the system for one: events carry the port it chose.
  listening->port = listening->BoundPort();
  // The listening socket takes an entry of its own, so the watched count is one more than the
  // number of clients.
  watched->Add(listening);
  return 0;
}

// Both copies are needed: connect events carry the server's id, while data events of a UDP server
// take the id from the socket.
void znServer::SetSocketId(int id) {
  socketId = id;
  if (listening != nullptr) listening->socketId = id;
}

// The count falls only when the client was really in the set, so removing it twice does not count
// twice. The listening socket is turned away.
bool znServer::RemoveClient(znSocket *client) {
  if (client == listening || !watched->Remove(client)) return false;
  --clientCount;
  return true;
}

void znServer::Poll() {
  if (listening == nullptr || m_released) return;
  ServerHold hold(this);
  if (type == 1)
    PollUDP();
  else
    PollTCP();
}

void znServer::PollTCP() {
  // What this poll serves is fixed before it starts: a client accepted (or
  // a socket placed in a freed entry) meanwhile waits for the next poll.
  struct Entry {
    int index;
    // An index alone could point at a newer socket placed in the same entry, so the serial must
    // match as well.
    uint64_t serial;
  };
  std::vector<pollfd> fds;
  std::vector<Entry> entries;
  fds.reserve(static_cast<size_t>(watched->count));
  entries.reserve(static_cast<size_t>(watched->count));
  for (int i = 0; i < watched->capacity; ++i) {
    znSocket *s = watched->sockets[i];
    if (s == nullptr || s->descriptor < 0) continue;
    fds.push_back({s->descriptor, POLLIN, 0});
    entries.push_back({i, s->Serial()});
  }
  if (fds.empty() || WaitReadable(fds.data(), fds.size()) <= 0) return;
  for (size_t k = 0; k < fds.size(); ++k) {
    if (!Ready(fds[k])) continue;
    znSocket *s = watched->sockets[entries[k].index];
    if (s == nullptr || s->Serial() != entries[k].serial) continue;
    if (s == listening) {
      // Every connection waiting now is taken, each with its own event: one
      // a tick lets a burst overflow the kernel's queue, and the clients it
      // drops believe they are connected. The bound keeps a flood from
      // holding the step.
      for (int taken = 0; taken < SOMAXCONN && AcceptClient() && !m_released; ++taken)
        if (listening == nullptr || !AnotherPending(listening->descriptor)) break;
    } else {
      ServeClient(s);
    }
    if (m_released) return;
  }
}

// True also for a client that was refused or dropped, so the caller's loop goes on to the next
// waiting connection.
bool znServer::AcceptClient() {
  int fd = listening->Accept();
  if (fd < 0) return false;
  auto *client = new znSocket(type, fd, SOCKET_BUFFER_ACCEPTED);
  PeerText(listening->acceptedAddress, client->peerAddress);
  // Two limits apply: maxClients counts clients alone, while the 1,024 entries include the
  // listening socket and so leave room for 1,023 clients.
  if (clientCount >= maxClients || watched->count >= watched->capacity) {
    Refuse(client);
    return true;
  }
  int slot = -1;
  if (listening->debugger) {
    client->debugger = true;
  } else {
    // Only a game's client gets a slot; a debugger's client lives in the watched set alone and
    // keeps socket id -1.
    slot = Network_AllocSlot();
    if (slot < 0) {
      Refuse(client);
      return true;
    }
    g_NetworkSlots[slot].serverClient = true;
    g_NetworkSlots[slot].socket = client;
  }
  ++clientCount;
  watched->Add(client);
  DebugConsole.Output("Client(%d) Connected: %s\n", slot, client->peerAddress);
  client->port = listening->port;
  if (!raw) {
    client->state = SOCKET_STATE_LOGIN;
    if (client->Send(netwire::kGreeting, netwire::kGreetingSize) < netwire::kGreetingSize) {
      DebugConsole.Output("send error\n");
      // A peer that reset before its greeting is gone: kept, it would hold
      // its descriptor and slot for good, and enough of them fill the table.
      DropClient(client);
      return true;
    }
  }
  if (client->debugger) client->replyBuffer = new Buffer_Standard(replyBufferSize, buffer_grow, 1);
  if (slot >= 0) client->socketId = slot;
  if (raw) {
    client->state = SOCKET_STATE_CONNECTED;
    // Comes last because the event's handler may destroy the client. Without raw, this event waits
    // until HandleMessage has seen a valid login.
    Network_PostConnectEvent(socketId, client->socketId, client->port, client->peerAddress, true);
  }
  return true;
}

// For a client that is in neither the watched set nor a slot, which is why it can be deleted
// directly.
void znServer::Refuse(znSocket *client) {
  DebugConsole.Output("Client Refused: %s\n", client->peerAddress);
  if (client->Send(netwire::kRefusal, netwire::kRefusalSize) < netwire::kRefusalSize)
    DebugConsole.Output("send error\n");
  client->Close();
  delete client;
}

// Raises no disconnect event: it serves clients turned out before their connect event was raised.
void znServer::DropClient(znSocket *client) {
  RemoveClient(client);
  if (client->debugger)
    client->Release();
  else
    Network_FreeSlotOf(client);
}

void znServer::ServeClient(znSocket *client) {
  // A message handler may drop the client while ReadMessages is still running on it; the hold
  // keeps the object in memory until this method returns.
  SocketHold hold(client);
  const bool alive = client->ReadMessages(this);
  if (hold.Gone() || m_released || alive) return;
  // State, port and address are copied first, since the client is freed before the event that
  // reports them is posted.
  const int wasState = client->state;
  DebugConsole.Output("Client(%d) Disconnected: %s\n", client->socketId, client->peerAddress);
  const int keptPort = client->port;
  char address[sizeof client->peerAddress];
  std::memcpy(address, client->peerAddress, sizeof address);
  if (client->debugger && debugger != nullptr) debugger->Disconnected();
  RemoveClient(client);
  client->Close();
  client->state = SOCKET_STATE_DISCONNECTED;
  if (client->debugger) {
    client->Release();
    return;
  }
  int slot = Network_FreeSlotOf(client);
  // A client that left before finishing its login was never announced, so its going is not
  // announced either.
  if (wasState == SOCKET_STATE_CONNECTED) Network_PostConnectEvent(socketId, slot, keptPort, address, false);
}

void znServer::HandleMessage(znSocket *client, const uint8_t *data, int length) {
  // The first message of a TCP client must be the login. UDP sockets have no such stage.
  if (type == 0 && client->state == SOCKET_STATE_LOGIN) {
    if (netwire::IsLogin(data, length)) {
      uint8_t confirmation[netwire::kConfirmSize];
      netwire::WriteConfirmation(confirmation);
      client->Send(confirmation, sizeof confirmation);
      client->state = SOCKET_STATE_CONNECTED;
      if (client->debugger) {
        if (debugger != nullptr) debugger->LoggedIn();
      } else {
        Network_PostConnectEvent(socketId, client->socketId, client->port, client->peerAddress, true);
      }
    } else {
      DebugConsole.Output("ERROR: login failed\n");
      DropClient(client);
    }
    return;
  }
  // A UDP socket never reaches the connected state here, so the test is limited to TCP.
  if (type != 1 && client->state != SOCKET_STATE_CONNECTED) return;
  if (client->debugger) {
    // The tool is no game peer: what is not a debugger packet is dropped.
    if (!netwire::IsDebugHeader(data, length)) return;
    if (client->replyBuffer != nullptr) client->replyBuffer->Seek(0, 0);
    if (debugger != nullptr) debugger->Packet(client, client->replyBuffer, data, length);
    return;
  }
  client->PostData(length, data);
}

void znServer::PollUDP() {
  pollfd p = {listening->descriptor, POLLIN, 0};
  if (p.fd < 0 || WaitReadable(&p, 1) <= 0) return;
  znSocket *socket = listening;
  SocketHold hold(socket);
  for (;;) {
    // A datagram larger than the buffer would lose its tail in recvfrom, so the buffer grows
    // before the read.
    int waiting = socket->BytesWaiting();
    while (waiting > receiveBufferSize) {
      receiveBufferSize += SOCKET_DATAGRAM_GROWTH;
      receiveBuffer = static_cast<uint8_t *>(
          MemoryManager_Realloc(receiveBuffer, static_cast<size_t>(receiveBufferSize), kModule, __LINE__, 0));
    }
    sockaddr_in from = {};
    socklen_t fromLength = sizeof from;
    ssize_t n = recvfrom(socket->descriptor, receiveBuffer, static_cast<size_t>(receiveBufferSize), MSG_DONTWAIT,
                         reinterpret_cast<sockaddr *>(&from), &fromLength);
    if (n <= 0) return;
    // The sender is written onto the shared socket for each datagram, because PostData takes the
    // address and port it reports from there.
    PeerText(from, socket->peerAddress);
    socket->port = ntohs(from.sin_port);
    HandleMessage(socket, receiveBuffer, static_cast<int>(n));
    if (m_released || hold.Gone()) return;
  }
}
