// A listening TCP or UDP server: the game's servers and the remote
// debugger's. A TCP server accepts clients, greets them and checks their
// login (raw servers skip both), raises connect and disconnect events, reads
// its clients' messages and hands debugger packets to the debugger; a UDP
// server reads the datagrams of its one socket. Main thread only.
//
// Readiness is asked with poll(), so descriptors of any number are served;
// the client table still has a fixed 1,024 entries.
#pragma once

#include <cstdint>

class IBuffer;
class znSocket;

constexpr int SERVER_SET_CAPACITY = 1024;
constexpr int SERVER_MAX_CLIENTS = 1014;
constexpr int SERVER_RECEIVE_BUFFER = 65536;
constexpr int SERVER_REPLY_BUFFER = 131072;

// The listening socket and every accepted client still watched.
struct ServerSocketSet {
  int capacity;
  int count;
  znSocket *sockets[SERVER_SET_CAPACITY];

  // The first empty entry takes it; false when the table is full.
  bool Add(znSocket *socket);
  // False when it was not there.
  bool Remove(znSocket *socket);
  bool Contains(const znSocket *socket) const;
};

// The remote debugger's side of a debugger server's clients: what runs when
// its tool logs in, when it goes, and for every debugger packet it sends
// (with the client's reply buffer rewound). The debugger hands its own to
// the server it makes.
class ServerDebugger {
public:
  virtual void LoggedIn() = 0;
  virtual void Disconnected() = 0;
  virtual void Packet(znSocket *client, IBuffer *reply, const uint8_t *data, int length) = 0;

protected:
  ~ServerDebugger() = default;
};

class znServer {
public:
  explicit znServer(bool raw);
  ~znServer();
  znServer(const znServer &) = delete;
  znServer &operator=(const znServer &) = delete;

  // 0, or a negative result after the console line saying why. A server
  // with a debugger serves that debugger's tool; null makes a game's server.
  int Create(int type, int port, int maxClients, ServerDebugger *debugger);
  void SetSocketId(int id);
  void Poll();
  void HandleMessage(znSocket *client, const uint8_t *data, int length);
  // Takes the client out of the watched set, and out of the count when it
  // was there.
  bool RemoveClient(znSocket *client);

  // Liveness across events, as for sockets.
  void Hold() { ++m_holds; }
  void Unhold();
  void Release();
  bool Released() const { return m_released; }

  znSocket *listening;
  ServerSocketSet *watched;
  uint8_t *receiveBuffer;
  int receiveBufferSize;
  int replyBufferSize;
  int socketId;
  bool raw;
  int type;
  int maxClients;
  int clientCount;
  ServerDebugger *debugger; // null: a game's server

private:
  void PollTCP();
  void PollUDP();
  // False when no connection was waiting.
  bool AcceptClient();
  void Refuse(znSocket *client);
  // A client the server turns out after accepting it: out of the watched
  // set and freed, a game's client with its slot of the socket table.
  void DropClient(znSocket *client);
  void ServeClient(znSocket *client);

  int m_holds;
  bool m_released;
};

class ServerHold {
public:
  explicit ServerHold(znServer *server) : m_server(server) { m_server->Hold(); }
  ~ServerHold() { m_server->Unhold(); }
  ServerHold(const ServerHold &) = delete;
  ServerHold &operator=(const ServerHold &) = delete;

private:
  znServer *m_server;
};
