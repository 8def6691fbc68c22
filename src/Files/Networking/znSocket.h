// One socket endpoint of the networking layer: a TCP or UDP socket over BSD
// sockets on IPv4 with its receive buffer, its peer and its connection state.
// It frames messages, reads framed, debugger and unframed data, runs the
// client side of the connect handshake and turns what it receives into
// networking data events. Main thread only.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

class IBuffer;
class znServer;

constexpr int SOCKET_TYPE_TCP = 0;
constexpr int SOCKET_TYPE_UDP = 1;
constexpr int SOCKET_TYPE_BLUETOOTH = 2;

constexpr int SOCKET_STATE_NEW = 0;
constexpr int SOCKET_STATE_LOGIN = 1; // server side: waiting for the client's login
constexpr int SOCKET_STATE_CONNECTED = 2;
constexpr int SOCKET_STATE_DISCONNECTED = 3;

constexpr int SOCKET_BUFFER_BUILTIN = 65536; // sockets made by the built-ins
constexpr int SOCKET_BUFFER_ACCEPTED = 4096; // clients accepted by a server
constexpr int SOCKET_DATAGRAM_GROWTH = 32768;

// Results of the connect and send paths.
constexpr int SOCKET_ERROR_FAILED = -1;
constexpr int SOCKET_ERROR_SEND = -2;
constexpr int SOCKET_ERROR_SHORT = -3;
constexpr int SOCKET_ERROR_TIMEOUT = -5;
constexpr int SOCKET_ERROR_WAIT = -6;

// The result code of the last resolve (0 after a socket is made).
extern int g_SocketLastResult;

// A new IPv4 address for a host: "localhost", a dotted address or a name the
// system resolver knows (its first IPv4 address). False, with the resolver's
// code in g_SocketLastResult, when there is none.
bool Socket_Resolve(const char *host, sockaddr_in *out);
// The resolved address as dotted text in a new block of the memory manager,
// or null.
char *Socket_ResolveToText(const char *host);

class znSocket {
public:
  explicit znSocket(int type);
  // Takes an accepted descriptor; a receive buffer of bufferSize when above 0.
  znSocket(int type, int acceptedDescriptor, int bufferSize);
  ~znSocket();
  znSocket(const znSocket &) = delete;
  znSocket &operator=(const znSocket &) = delete;

  void Init(int type);
  void AllocReceiveBuffer(int size);

  // Set-up and addressing. Each answers 0 or a negative result.
  int CreateServerSocket();
  int CreateDescriptor();
  // Binds to the port on the network layer's bind address.
  int Bind(int port);
  int Listen(int backlog);
  int Accept();
  // The port the descriptor is bound to, or -1.
  int BoundPort() const;
  // The read and write time-outs (milliseconds) as receive and send
  // time-outs: 0, or -1 when the system refuses them.
  int ApplyTimeouts();

  // Connecting: 0 or a failure code.
  int Connect(const char *host, int port);
  int ConnectWithHandshake(const char *host, int port);
  void Tick();
  // One step of the non-blocking handshake: 0 failed, 1 going on, 2 connected.
  int HandshakeStep();

  // Sending: the send call's result unless said otherwise.
  int Send(const void *data, int length);
  int SendPacket(const void *data, int length);
  // 0 when all was sent, -3 when fewer bytes went, -2 when sending failed,
  // or the resolver's code.
  int SendTo(const char *host, int port, const void *data, int length);
  // The datagram's length (header included) or SendTo's negative code.
  int SendDatagram(const char *host, int port, const void *data, int length, bool framed);
  // 0, -4 when fewer bytes went, -3 when sending failed, -1 without a
  // broadcast descriptor.
  int Broadcast(int port, const void *data, int length);

  // Receiving.
  int BytesWaiting() const;
  // The framed reader: false when the peer has closed the connection.
  bool ReadMessages(znServer *server);
  void ReadDatagrams();
  // One received message becomes a networking data event.
  void PostData(int length, const uint8_t *data);

  void Close();
  void Destroy();

  // Liveness across events: a record destroyed while some caller holds it is
  // closed at once and freed when the last hold ends, so a reader or a poll
  // never touches freed memory; Released tells them to stop.
  void Hold() { ++m_holds; }
  void Unhold();
  void Release();
  bool Released() const { return m_released; }
  uint64_t Serial() const { return m_serial; }

  int descriptor;
  int broadcastDescriptor;
  int type;
  int flags;
  socklen_t acceptedAddressLength;
  sockaddr_in acceptedAddress;
  int state;
  bool debugger;
  bool connecting;
  bool handshakeWanted;
  bool handshaking;
  bool reliable;
  int handshakeStep;
  int64_t handshakeTime;
  int64_t connectTime;
  IBuffer *replyBuffer; // debugger connections and UDP servers
  uint8_t *receiveBuffer;
  int receiveBufferSize;
  uint8_t *packetCopy;
  int packetCopySize;
  int socketId;
  char peerAddress[16];
  int port;
  int readTimeout;
  int writeTimeout;
  int expectedLength; // 0 no header yet, -1 unframed, else the whole message
  int bytesGathered;

private:
  bool WaitWritable(int timeoutMs, int *error);
  int WaitAndReceive(int want, int timeoutMs);
  void Deliver(znServer *server, const uint8_t *data, int length);
  bool PeerClosed() const;
  int ReceiveInto(uint8_t *at, int count);
  uint8_t *Stage(int size);
  void FailConnect();
  void SetPeer(const sockaddr_in &address);

  // Where frames and datagrams are built: never the received bytes.
  uint8_t *m_staging;
  int m_stagingSize;
  int m_savedFlags; // descriptor flags before the connect made it non-blocking
  uint64_t m_serial;
  int m_holds;
  bool m_released;
};

// A hold for the length of a scope.
class SocketHold {
public:
  explicit SocketHold(znSocket *socket) : m_socket(socket) { m_socket->Hold(); }
  ~SocketHold() { m_socket->Unhold(); }
  SocketHold(const SocketHold &) = delete;
  SocketHold &operator=(const SocketHold &) = delete;
  bool Gone() const { return m_socket->Released(); }

private:
  znSocket *m_socket;
};

// The console dump of "-networkdebug": "%08x :: " per 16 bytes, their hex,
// a tab and their characters (anything not a letter or digit as ".").
void Socket_Dump(const char *prefix, const uint8_t *data, int length);
