/*
 * Wraps one TCP or UDP descriptor: opening, connecting, sending, cutting the incoming stream into
 * messages and handing them to the game. A client connects with Connect or ConnectWithHandshake,
 * either waiting there or leaving the rest to Tick, which posts the result. ReadMessages gathers
 * TCP bytes and passes them to the server's HandleMessage or straight to PostData; ReadDatagrams
 * does the same for UDP. The receive, staging and packet blocks are kept and reused between calls.
 * Since an event may release the socket, deliveries run under a hold, and the code checks Released
 * before touching it again.
 */
#include "Files/Networking/znSocket.h"

#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Variable/Variable.h"
#include "Files/Base/Timing.h"
#include "Files/Networking/Networking_Manager.h"
#include "Files/Networking/Networking_Reliable.h"
#include "Files/Networking/Networking_Wire.h"
#include "Files/Networking/znServer.h"
#include "Files/Run/Run.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Shared by all sockets: Socket_Resolve leaves its lookup error here for Connect and SendTo to
// return, and constructing any socket clears it.
int g_SocketLastResult = 0;

namespace {

const char *const kModule = "Files/Networking/znSocket";
// Applies to each of the two waits in ConnectWithHandshake, so a silent server can take about ten
// seconds in all. The stepwise handshake uses the configured connect timeout instead.
constexpr int kHandshakeWaitMs = 5000;

// Serials are not handed out again, so a stored one tells a socket from a later one that took its
// place or its memory.
uint64_t g_NextSerial = 1;

bool NetworkDebug() { return g_CommandLine.networkDebug; }

// Setting the descriptor to -1 makes a second call do nothing. That matters because Release closes
// at once and Destroy closes again later.
void CloseDescriptor(int *fd) {
  if (*fd < 0) return;
  shutdown(*fd, SHUT_RDWR);
  close(*fd);
  *fd = -1;
}

// Grows an owned block to at least `size` bytes, keeping what it holds.
void GrowBlock(uint8_t **block, int *blockSize, int size) {
  // The block never shrinks. When it does grow it may move, so pointers into it from before the
  // call are no longer valid.
  if (size <= *blockSize) return;
  *block = static_cast<uint8_t *>(MemoryManager_Realloc(*block, static_cast<size_t>(size), kModule, __LINE__, 0));
  *blockSize = size;
}

// 1500 ms becomes 1 s and 500,000 microseconds. Negative values become zero, which the socket
// timeout options take as no limit.
void ToTimeval(int ms, timeval *out) {
  if (ms < 0) ms = 0;
  out->tv_sec = ms / 1000;
  out->tv_usec = (ms % 1000) * 1000;
}

// Callers test this before narrowing to 16 bits, where 65536 would turn into 0. Port 0 itself
// passes and lets the system choose when binding.
bool PortInRange(int port) { return port >= 0 && port <= 65535; }

// Waits for one event of one descriptor: >0 ready, 0 timed out, <0 failed.
int WaitFor(int fd, short events, int timeoutMs) {
  pollfd p = {fd, events, 0};
  int r;
  do {
    r = poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  return r;
}

// A connect in progress makes the descriptor writable whether it succeeded or failed; this is what
// tells the two apart. Reading SO_ERROR also clears it.
int PendingError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

} // namespace

// IPv4 only. A numeric address is converted directly; any other name goes to getaddrinfo, which
// can block for as long as the lookup takes. The port is left at zero for the caller to fill in.
bool Socket_Resolve(const char *host, sockaddr_in *out) {
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  if (host == nullptr) {
    g_SocketLastResult = EAI_NONAME;
    return false;
  }
  const char *name = std::strcmp(host, "localhost") == 0 ? "127.0.0.1" : host;
  if (inet_pton(AF_INET, name, &out->sin_addr) == 1) return true;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo *found = nullptr;
  int r = getaddrinfo(name, nullptr, &hints, &found);
  if (r != 0 || found == nullptr) {
    g_SocketLastResult = r != 0 ? r : EAI_NONAME;
    if (found != nullptr) freeaddrinfo(found);
    return false;
  }
  // The first address found is used, and it is copied out before the list is freed.
  out->sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

// Returns a duplicate because the text lives on this function's stack; null when the host cannot
// be resolved.
char *Socket_ResolveToText(const char *host) {
  sockaddr_in address;
  if (!Socket_Resolve(host, &address)) return nullptr;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return DupString(text);
}

// Prints sixteen bytes a row. A full row takes 12 characters of offset, 48 of hex, a tab, 32 of
// text and a newline, 94 in all, which fits the 128-byte line.
void Socket_Dump(const char *prefix, const uint8_t *data, int length) {
  DebugConsole.Output("%s", prefix);
  for (int offset = 0; offset < length; offset += 16) {
    char line[128];
    int n = std::snprintf(line, sizeof line, "%08x :: ", offset);
    int end = std::min(length, offset + 16);
    for (int i = offset; i < end; ++i) n += std::snprintf(line + n, sizeof line - n, " %02x", data[i]);
    n += std::snprintf(line + n, sizeof line - n, "\t");
    for (int i = offset; i < end; ++i)
      n += std::snprintf(line + n, sizeof line - n, " %c", std::isalnum(data[i]) ? data[i] : '.');
    std::snprintf(line + n, sizeof line - n, "\n");
    DebugConsole.Output("%s", line);
  }
}

znSocket::znSocket(int socketType)
    : replyBuffer(nullptr), receiveBuffer(nullptr), receiveBufferSize(0), packetCopy(nullptr), packetCopySize(0),
      m_staging(nullptr), m_stagingSize(0), m_savedFlags(-1), m_serial(g_NextSerial++), m_holds(0),
      m_released(false) {
  Init(socketType);
}

// The delegated constructor runs Init first, which sets the descriptor to -1, so the accepted one
// is stored afterwards.
znSocket::znSocket(int socketType, int acceptedDescriptor, int bufferSize) : znSocket(socketType) {
  descriptor = acceptedDescriptor;
  if (bufferSize > 0) AllocReceiveBuffer(bufferSize);
}

znSocket::~znSocket() { Destroy(); }

// Overwrites the descriptors without closing them, so it belongs on a fresh socket only. The owned
// blocks are left to the constructor and Destroy.
void znSocket::Init(int socketType) {
  descriptor = -1;
  broadcastDescriptor = -1;
  type = socketType;
  flags = 0;
  acceptedAddressLength = 0;
  std::memset(&acceptedAddress, 0, sizeof acceptedAddress);
  state = SOCKET_STATE_NEW;
  debugger = connecting = handshakeWanted = handshaking = reliable = false;
  handshakeStep = 0;
  handshakeTime = connectTime = 0;
  socketId = -1;
  std::memset(peerAddress, 0, sizeof peerAddress);
  port = 0;
  // In milliseconds, as ApplyTimeouts reads them.
  readTimeout = writeTimeout = 120;
  // Zero means that no message has been started; ReadMessages explains the other values.
  expectedLength = 0;
  bytesGathered = 0;
  g_SocketLastResult = 0;
}

void znSocket::AllocReceiveBuffer(int size) { GrowBlock(&receiveBuffer, &receiveBufferSize, size); }

// Asks for at least one byte, so an empty message gets a block as well. The next call reuses the
// same block, so its contents must be sent before then.
uint8_t *znSocket::Stage(int size) {
  GrowBlock(&m_staging, &m_stagingSize, std::max(size, 1));
  return m_staging;
}

void znSocket::SetPeer(const sockaddr_in &address) {
  inet_ntop(AF_INET, &address.sin_addr, peerAddress, sizeof peerAddress);
  port = ntohs(address.sin_port);
}

// ---------------------------------------------------------------- set-up

int znSocket::CreateServerSocket() {
  if (type != SOCKET_TYPE_TCP && type != SOCKET_TYPE_UDP) return -1;
  descriptor = socket(AF_INET, (type == SOCKET_TYPE_UDP ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return -1;
  // Each option is tried only when the one before was accepted: a UDP socket
  // refuses no-delay and stays a plain blocking socket.
  int on = 1;
  // A server started again listens at once on its port, though the last
  // run's connections are still closing there.
  if (type == SOCKET_TYPE_TCP && setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    DebugConsole.Output("Error: Can't reuse the server's address\n");
  if (setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return 0;
  linger off = {0, 0};
  if (setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &off, sizeof off) != 0) return 0;
  // A connection reported as waiting can be gone by the time it is accepted; in non-blocking mode
  // the accept then returns instead of stalling the game.
  int mode = fcntl(descriptor, F_GETFL, 0);
  if (mode < 0 || fcntl(descriptor, F_SETFL, mode | O_NONBLOCK) < 0)
    DebugConsole.Output("Error: Can't put sopcket into ASYNC mode\n");
  ApplyTimeouts();
  return 0;
}

int znSocket::CreateDescriptor() {
  descriptor = socket(AF_INET, (type == SOCKET_TYPE_UDP ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  return descriptor < 0 ? -1 : 0;
}

// The debugger flag must be settled before this call, because it decides the address.
int znSocket::Bind(int bindPort) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  // The remote debugger is served to this machine only.
  address.sin_addr.s_addr = debugger ? htonl(INADDR_LOOPBACK) : g_NetworkSettings.bindAddress;
  address.sin_port = htons(static_cast<uint16_t>(bindPort));
  int r = -1;
  // Without this test port 65536 would be cut to 0 and bind to a port of the system's choosing.
  // errno is set so that the console line below has a reason to print.
  if (!PortInRange(bindPort))
    errno = EINVAL;
  else
    r = bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address);
  if (r != 0) DebugConsole.Output("Error: Socket %d Can't bind port %d -- %d\n", descriptor, bindPort, errno);
  return r;
}

int znSocket::Listen(int backlog) {
  int r = listen(descriptor, backlog);
  if (r != 0) DebugConsole.Output("Error: Can't listen to socket\n");
  return r;
}

// The length is reset each time because accept4 overwrites it. On Linux the new descriptor does
// not inherit non-blocking mode, so the reads here pass MSG_DONTWAIT themselves.
int znSocket::Accept() {
  acceptedAddressLength = sizeof acceptedAddress;
  return accept4(descriptor, reinterpret_cast<sockaddr *>(&acceptedAddress), &acceptedAddressLength, SOCK_CLOEXEC);
}

// Asks the system instead of trusting the requested number, since binding to port 0 yields a port
// known only afterwards.
int znSocket::BoundPort() const {
  sockaddr_in address = {};
  socklen_t length = sizeof address;
  if (descriptor < 0 || getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0) return -1;
  return ntohs(address.sin_port);
}

int znSocket::ApplyTimeouts() {
  timeval t;
  ToTimeval(readTimeout, &t);
  if (setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) != 0) return -1;
  ToTimeval(writeTimeout, &t);
  if (setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t) != 0) return -1;
  return 0;
}

// ---------------------------------------------------------------- connecting

void znSocket::FailConnect() {
  close(descriptor);
  descriptor = -1;
}

// Starts the connect in non-blocking mode either way. With nonBlockingConnect, 0 means only that
// it has begun and Tick posts the outcome later; otherwise the call waits, and 0 means connected.
int znSocket::Connect(const char *host, int connectPort) {
  sockaddr_in address;
  if (!Socket_Resolve(host, &address)) return g_SocketLastResult != 0 ? g_SocketLastResult : SOCKET_ERROR_FAILED;
  if (!PortInRange(connectPort)) return SOCKET_ERROR_FAILED;
  address.sin_port = htons(static_cast<uint16_t>(connectPort));
  SetPeer(address);
  if (descriptor < 0) {
    descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return SOCKET_ERROR_FAILED;
  }
  // Drops the framing state of an earlier connection, so that half a message from it is not joined
  // to the first bytes of this one.
  expectedLength = 0;
  bytesGathered = 0;
  // Kept so that the descriptor can return to its former mode once connected, here or in Tick.
  m_savedFlags = fcntl(descriptor, F_GETFL, 0);
  if (m_savedFlags >= 0) fcntl(descriptor, F_SETFL, m_savedFlags | O_NONBLOCK);
  if (connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    DebugConsole.Output("socket error connecting %d\n", errno);
    FailConnect();
    return SOCKET_ERROR_FAILED;
  }
  if (g_NetworkSettings.nonBlockingConnect) {
    connecting = true;
    connectTime = Network_Now();
    return 0;
  }
  int r = WaitFor(descriptor, POLLOUT, g_NetworkSettings.connectTimeoutMs);
  if (r < 0) {
    DebugConsole.Output("Socket error selecting %d\n", errno);
    FailConnect();
    return SOCKET_ERROR_WAIT;
  }
  if (r == 0) {
    DebugConsole.Output("Socket timeout connecting\n");
    FailConnect();
    return SOCKET_ERROR_TIMEOUT;
  }
  if (PendingError(descriptor) != 0) {
    FailConnect();
    return SOCKET_ERROR_FAILED;
  }
  if (m_savedFlags >= 0) fcntl(descriptor, F_SETFL, m_savedFlags);
  state = SOCKET_STATE_CONNECTED;
  return 0;
}

// Reads at most `want` bytes into the start of the receive buffer once some
// arrive, keeping every server of the table served meanwhile (a game may be
// connecting to its own server). 0 when nothing came in time, -1 when the
// socket was destroyed by an event raised meanwhile.
int znSocket::WaitAndReceive(int want, int timeoutMs) {
  AllocReceiveBuffer(want);
  // Timing_Time is compared in microseconds, so 5000 ms adds 5,000,000.
  const int64_t deadline = Timing_Time() + static_cast<int64_t>(timeoutMs) * 1000;
  for (;;) {
    // Waiting one millisecond at a time lets the servers be polled between tries; a longer wait
    // would starve a server in the same game that has to send the awaited bytes.
    if (WaitFor(descriptor, POLLIN, 1) > 0) {
      ssize_t n = recv(descriptor, receiveBuffer, static_cast<size_t>(want), flags | MSG_DONTWAIT);
      // Returns whatever came first, which may be less than was wanted; the handshake checks are
      // given that count.
      if (n > 0) return static_cast<int>(n);
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return 0;
    }
    Network_PollServers();
    // This test works only while the caller holds the socket, because without a hold Release
    // deletes it on the spot.
    if (Released()) return -1;
    if (Timing_Time() > deadline) return 0;
  }
}

// The server speaks first: its greeting is awaited, the login is sent, and its confirmation is
// awaited. With nonBlockingConnect the same exchange is left to Tick and HandshakeStep.
int znSocket::ConnectWithHandshake(const char *host, int connectPort) {
  int r = Connect(host, connectPort);
  if (r != 0) return r;
  if (g_NetworkSettings.nonBlockingConnect) {
    handshakeWanted = true;
    return 0;
  }
  int got = WaitAndReceive(netwire::kGreetingSize, kHandshakeWaitMs);
  // A negative count means the socket was released during the wait, so it is left alone and not
  // closed here.
  if (got < 0) return SOCKET_ERROR_FAILED;
  if (!netwire::IsGreeting(receiveBuffer, got)) {
    Close();
    return SOCKET_ERROR_FAILED;
  }
  uint8_t login[netwire::kLoginSize];
  netwire::WriteLogin(login);
  Send(login, sizeof login);
  got = WaitAndReceive(netwire::kConfirmSize, kHandshakeWaitMs);
  if (got < 0) return SOCKET_ERROR_FAILED;
  if (!netwire::IsConfirmation(receiveBuffer, got)) {
    Close();
    return SOCKET_ERROR_FAILED;
  }
  DebugConsole.Output("Socket Connected.\n");
  return 0;
}

// Moves a pending connection on without waiting. One result is posted per attempt, and each post
// is the last thing done, since its handler may destroy the socket.
void znSocket::Tick() {
  if (connecting) {
    int ready = WaitFor(descriptor, POLLOUT, 0);
    if (ready > 0) {
      connecting = false;
      connectTime = 0;
      if (PendingError(descriptor) != 0) {
        FailConnect();
        Network_PostConnectResult(socketId, false);
        return;
      }
      if (m_savedFlags >= 0) fcntl(descriptor, F_SETFL, m_savedFlags);
      if (!handshakeWanted) {
        state = SOCKET_STATE_CONNECTED;
        Network_PostConnectResult(socketId, true);
        return;
      }
      // Falls through to the handshake below in the same tick, so its clock starts at once.
      handshakeWanted = false;
      handshaking = true;
      handshakeStep = 0;
    } else if (Network_Now() - connectTime > static_cast<int64_t>(g_NetworkSettings.connectTimeoutMs) * 1000) {
      connecting = false;
      FailConnect();
      Network_PostConnectResult(socketId, false);
      return;
    }
  }
  if (handshaking) {
    int r = HandshakeStep();
    if (r == 1) return;
    // Cleared before the event is posted, because the socket may be gone afterwards.
    handshaking = false;
    Network_PostConnectResult(socketId, r == 2);
  }
}

// Returns 1 while more is needed, 0 on failure and 2 when connected. The steps run 0, 1, 3: start
// the clock, check the greeting and send the login, check the confirmation.
int znSocket::HandshakeStep() {
  const int64_t now = Network_Now();
  const bool expired = now - handshakeTime > static_cast<int64_t>(g_NetworkSettings.connectTimeoutMs) * 1000;
  switch (handshakeStep) {
  case 0:
    handshakeTime = now;
    DebugConsole.Output("handshake start %lld\n", static_cast<long long>(handshakeTime));
    handshakeStep = 1;
    return 1;
  case 1: {
    int waiting = BytesWaiting();
    DebugConsole.Output("handshake wait1 peek %d\n", waiting);
    if (expired && waiting == 0) {
      DebugConsole.Output("handshake wait1 time_expired %lld %lld\n", static_cast<long long>(handshakeTime),
                          static_cast<long long>(now));
      Close();
      return 0;
    }
    if (!expired && waiting < netwire::kGreetingSize) {
      DebugConsole.Output("handshake wait1 %d < %d\n", waiting, netwire::kGreetingSize);
      return 1;
    }
    // The server sends nothing beyond its greeting until it has the login, so any other amount, or
    // a partial greeting once time is up, ends the attempt.
    if (waiting != netwire::kGreetingSize) {
      Close();
      return 0;
    }
    AllocReceiveBuffer(netwire::kGreetingSize);
    int n = ReceiveInto(receiveBuffer, netwire::kGreetingSize);
    DebugConsole.Output("handshake wait1 read %d\n", n);
    if (!netwire::IsGreeting(receiveBuffer, n)) {
      Close();
      return 0;
    }
    uint8_t login[netwire::kLoginSize];
    netwire::WriteLogin(login);
    Send(login, sizeof login);
    // Restarts the clock, giving the confirmation a full timeout of its own.
    handshakeTime = now;
    handshakeStep = 3;
    return 1;
  }
  case 3: {
    int waiting = BytesWaiting();
    DebugConsole.Output("handshake wait2 peek %d\n", waiting);
    // More than the confirmation is accepted here, unlike with the greeting: game data may follow
    // it directly. Only the confirmation is read, and the rest stays queued for ReadMessages.
    if (waiting < static_cast<int>(netwire::kConfirmSize)) {
      if (!expired) return 1;
      Close();
      return 0;
    }
    AllocReceiveBuffer(netwire::kConfirmSize);
    int n = ReceiveInto(receiveBuffer, netwire::kConfirmSize);
    if (!netwire::IsConfirmation(receiveBuffer, n)) {
      Close();
      return 0;
    }
    DebugConsole.Output("Socket Connected.\n");
    state = SOCKET_STATE_CONNECTED;
    return 2;
  }
  default: return 0;
  }
}

// ---------------------------------------------------------------- sending

int znSocket::Send(const void *data, int length) {
  // May send less than asked, so callers compare the result with the length. MSG_NOSIGNAL turns a
  // write to a closed connection into an error instead of a signal that would end the process.
  if (descriptor < 0 || length < 0) return -1;
  return static_cast<int>(send(descriptor, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL));
}

// Header and payload are joined in one block so they leave in a single send; the result therefore
// counts the header too.
int znSocket::SendPacket(const void *data, int length) {
  if (length < 0) return -1;
  uint8_t *frame = Stage(static_cast<int>(netwire::kFrameHeaderSize) + length);
  netwire::WriteFrameHeader(frame, static_cast<uint32_t>(length));
  if (length > 0) std::memcpy(frame + netwire::kFrameHeaderSize, data, static_cast<size_t>(length));
  if (NetworkDebug()) Socket_Dump("WRI : ", frame + netwire::kFrameHeaderSize, length);
  return Send(frame, static_cast<int>(netwire::kFrameHeaderSize) + length);
}

int znSocket::SendTo(const char *host, int toPort, const void *data, int length) {
  sockaddr_in address;
  if (!Socket_Resolve(host, &address)) return g_SocketLastResult != 0 ? g_SocketLastResult : SOCKET_ERROR_SEND;
  if (!PortInRange(toPort) || length < 0) return SOCKET_ERROR_SEND;
  address.sin_port = htons(static_cast<uint16_t>(toPort));
  // A datagram the filter turns down is not sent, yet 0 is returned, the same as for a successful
  // send.
  if (g_NetworkDatagramFilter != nullptr &&
      !g_NetworkDatagramFilter(static_cast<const uint8_t *>(data), length, host, toPort))
    return 0;
  ssize_t n = sendto(descriptor, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&address), sizeof address);
  if (n < 0) return SOCKET_ERROR_SEND;
  return n < length ? SOCKET_ERROR_SHORT : 0;
}

// On success returns the bytes sent with the header: 100 framed bytes give kFrameHeaderSize + 100,
// unframed ones 100.
int znSocket::SendDatagram(const char *host, int toPort, const void *data, int length, bool framed) {
  if (length < 0) return SOCKET_ERROR_SEND;
  const int header = framed ? static_cast<int>(netwire::kFrameHeaderSize) : 0;
  uint8_t *datagram = Stage(header + length);
  if (framed) netwire::WriteFrameHeader(datagram, static_cast<uint32_t>(length));
  if (length > 0) std::memcpy(datagram + header, data, static_cast<size_t>(length));
  int r = SendTo(host, toPort, datagram, header + length);
  return r < 0 ? r : header + length;
}

int znSocket::Broadcast(int toPort, const void *data, int length) {
  // Broadcasting has its own datagram descriptor, made on first use and kept, so a TCP socket can
  // broadcast as well.
  if (broadcastDescriptor < 0) {
    broadcastDescriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (broadcastDescriptor < 0) return -1;
    int on = 1;
    if (setsockopt(broadcastDescriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
      DebugConsole.Output("Error setting SO_BROADCAST\n");
  }
  if (!PortInRange(toPort) || length < 0) return -3;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  address.sin_port = htons(static_cast<uint16_t>(toPort));
  ssize_t n = sendto(broadcastDescriptor, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&address), sizeof address);
  // -1 stands for no descriptor, -3 for bad arguments or a failed send, and -4 for a short one.
  if (n < 0) return -3;
  return n < length ? -4 : 0;
}

// ---------------------------------------------------------------- receiving

int znSocket::BytesWaiting() const {
  // Failures also read as 0, so a zero does not show whether the peer is idle or gone; PeerClosed
  // settles that.
  int count = 0;
  if (descriptor < 0 || ioctl(descriptor, FIONREAD, &count) != 0 || count < 0) return 0;
  return count;
}

// Peeking leaves the byte in the queue for the real read. Zero bytes is an orderly close, and an
// error other than would-block or interrupted counts as closed too.
bool znSocket::PeerClosed() const {
  if (descriptor < 0) return true;
  char byte;
  ssize_t n = recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

// 0 when the peer has closed, -1 when nothing could be read.
int znSocket::ReceiveInto(uint8_t *at, int count) {
  // A read of zero bytes would return 0 and look like a closed peer, so it is refused beforehand.
  if (count <= 0) return -1;
  ssize_t n = recv(descriptor, at, static_cast<size_t>(count), flags | MSG_DONTWAIT);
  if (n < 0) return -1;
  return static_cast<int>(n);
}

void znSocket::Deliver(znServer *server, const uint8_t *data, int length) {
  if (server != nullptr)
    server->HandleMessage(this, data, length);
  else
    PostData(length, data);
}

// The caller holds this socket (and the server): a delivery may destroy either.
bool znSocket::ReadMessages(znServer *server) {
  // expectedLength steers the loop: 0 is between messages, a positive value is the full length of
  // a framed message with its header, and -1 means unframed bytes are being gathered. False tells
  // the caller that the connection is over; true also covers a socket or server released by a
  // delivery.
  if (descriptor < 0) return false;
  AllocReceiveBuffer(static_cast<int>(netwire::kFrameHeaderSize));
  bool closed = false;
  for (;;) {
    int waiting = BytesWaiting();
    if (expectedLength == 0) {
      if (waiting <= 0) {
        closed = PeerClosed();
        break;
      }
      // A debugger connection waits for a whole header: its packets are
      // never read as unframed bytes for want of their first words.
      const int held = debugger ? bytesGathered : 0;
      int n = ReceiveInto(receiveBuffer + held,
                          std::min(waiting, static_cast<int>(netwire::kFrameHeaderSize) - held));
      if (n <= 0) {
        closed = n == 0;
        break;
      }
      bytesGathered = held + n;
      if (debugger && bytesGathered < static_cast<int>(netwire::kFrameHeaderSize)) continue;
      expectedLength = -1;
      // Fewer bytes than a header, or a header that announces no length, leave expectedLength at
      // -1, and the bytes are treated as unframed data.
      if (bytesGathered == static_cast<int>(netwire::kFrameHeaderSize)) {
        int64_t total = debugger ? netwire::DebuggerPacketLength(receiveBuffer)
                                 : netwire::AnnouncedLength(receiveBuffer);
        if (total == netwire::kRefusedLength) {
          // A packet of an impossible length ends the connection.
          bytesGathered = 0;
          expectedLength = 0;
          closed = true;
          break;
        }
        if (total > 0) {
          expectedLength = static_cast<int>(total);
          AllocReceiveBuffer(expectedLength);
        }
      }
      // Counted again because the header read above has already taken its share of the queue.
      waiting = BytesWaiting();
    }
    const int wanted = expectedLength > 0 ? expectedLength : receiveBufferSize;
    if (waiting > 0 && wanted > bytesGathered) {
      // Reads no further than the end of the current message, so the start of the next one stays
      // in the kernel's queue.
      int n = ReceiveInto(receiveBuffer + bytesGathered, std::min(waiting, wanted - bytesGathered));
      if (n <= 0) {
        closed = n == 0;
        break;
      }
      bytesGathered += n;
    } else if (waiting <= 0 && (expectedLength < 0 || bytesGathered < expectedLength)) {
      closed = PeerClosed();
      break;
    }
    if (expectedLength > 0 && bytesGathered >= expectedLength) {
      // The framing state is reset before the delivery, so nothing has to be written to the socket
      // after a handler that may have released it.
      const int length = expectedLength;
      expectedLength = 0;
      bytesGathered = 0;
      Deliver(server, receiveBuffer, length);
      if (Released() || (server != nullptr && server->Released())) return true;
      continue;
    }
    if (expectedLength < 0 && bytesGathered >= receiveBufferSize) {
      // The buffer doubles until it reaches the cap, so a long unframed run needs few moves.
      if (receiveBufferSize < netwire::kMessageCap) {
        AllocReceiveBuffer(std::min(receiveBufferSize * 2, netwire::kMessageCap));
      } else {
        // A peer that never stops: hand on what the cap holds and go on.
        const int length = bytesGathered;
        expectedLength = 0;
        bytesGathered = 0;
        Deliver(server, receiveBuffer, length);
        if (Released() || (server != nullptr && server->Released())) return true;
      }
    }
  }
  // Unframed bytes have no end mark, so a pause in the stream ends them, and they are handed on
  // even if the peer has just closed. An incomplete framed message is kept for the next call
  // instead.
  if (expectedLength < 0 && bytesGathered > 0) {
    const int length = bytesGathered;
    expectedLength = 0;
    bytesGathered = 0;
    Deliver(server, receiveBuffer, length);
    if (Released() || (server != nullptr && server->Released())) return true;
  }
  return !closed;
}

// The caller holds this socket: a delivery may destroy it.
void znSocket::ReadDatagrams() {
  if (descriptor < 0) return;
  for (;;) {
    // Grows the buffer to fit the waiting datagram, since recvfrom would cut off whatever does not
    // fit.
    int waiting = BytesWaiting();
    while (waiting > receiveBufferSize) AllocReceiveBuffer(receiveBufferSize + SOCKET_DATAGRAM_GROWTH);
    if (receiveBuffer == nullptr) AllocReceiveBuffer(SOCKET_BUFFER_BUILTIN);
    sockaddr_in from = {};
    socklen_t fromLength = sizeof from;
    // Driven by the receive itself, not by the waiting count, so that an
    // empty datagram cannot hold up the ones behind it.
    ssize_t n = recvfrom(descriptor, receiveBuffer, static_cast<size_t>(receiveBufferSize), flags | MSG_DONTWAIT,
                         reinterpret_cast<sockaddr *>(&from), &fromLength);
    if (n <= 0) return;
    // Each datagram can come from someone else, so the peer is set before the data is posted under
    // that address.
    SetPeer(from);
    const int length = static_cast<int>(n);
    if (reliable) {
      // The offset marks where the payload begins in the datagram; a negative one means there is
      // nothing to post.
      int offset = RUDP_Receive(socketId, receiveBuffer, length, peerAddress, port);
      if (offset >= 0) PostData(length - offset, receiveBuffer + offset);
    } else {
      PostData(length, receiveBuffer);
    }
    if (Released()) return;
  }
}

// Strips the frame header if there is one, puts the payload in a temporary game buffer and raises
// the data event with it.
void znSocket::PostData(int length, const uint8_t *data) {
  if (length < 0) return;
  if (NetworkDebug()) Socket_Dump("RCV : ", data, length);
  GrowBlock(&packetCopy, &packetCopySize, std::max(length, 1));
  if (length > 0) std::memcpy(packetCopy, data, static_cast<size_t>(length));
  const uint8_t *payload = packetCopy;
  int payloadLength = length;
  if (netwire::IsFrameHeader(packetCopy, length)) {
    // The announced length is limited to what arrived: with 100 payload bytes, an announced 500
    // gives 100 and an announced 40 gives 40.
    const int64_t announced = netwire::ReadU32(packetCopy + 8);
    payload += netwire::kFrameHeaderSize;
    payloadLength = static_cast<int>(std::min<int64_t>(announced, length - netwire::kFrameHeaderSize));
  }
  int buffer = CreateBuffer(payloadLength, buffer_fixed, 1);
  IBuffer *bytes = GetBuffer(buffer);
  // A handler may delete this buffer and create another under the same number; the serial shows
  // the difference after the event.
  const uint32_t serial = BufferSerial(buffer);
  if (bytes != nullptr && payloadLength > 0 && bytes->Size() >= payloadLength)
    std::memcpy(bytes->Data(), payload, static_cast<size_t>(payloadLength));
  // The address is copied: the event may destroy this socket.
  char address[sizeof peerAddress];
  std::memcpy(address, peerAddress, sizeof address);
  // From here on only local variables are used, because the socket may no longer exist.
  Network_PostDataEvent(socketId, buffer, payloadLength, address, port);
  // Only the buffer handed to the event goes, not one the game made in its slot.
  if (GetBuffer(buffer) == bytes && BufferSerial(buffer) == serial) DeleteBuffer(buffer);
}

// ---------------------------------------------------------------- closing

void znSocket::Close() { CloseDescriptor(&descriptor); }

// Pointers are nulled and sizes zeroed as the blocks go, so running this twice does no harm.
void znSocket::Destroy() {
  MemoryManager_Free(receiveBuffer);
  receiveBuffer = nullptr;
  receiveBufferSize = 0;
  MemoryManager_Free(packetCopy);
  packetCopy = nullptr;
  packetCopySize = 0;
  MemoryManager_Free(m_staging);
  m_staging = nullptr;
  m_stagingSize = 0;
  delete replyBuffer;
  replyBuffer = nullptr;
  CloseDescriptor(&descriptor);
  CloseDescriptor(&broadcastDescriptor);
}

// Dropping the last hold on a released socket deletes it, so the caller must not use it
// afterwards.
void znSocket::Unhold() {
  if (--m_holds == 0 && m_released) delete this;
}

// While held, only the descriptors go. The blocks must stay, because a ReadMessages further up the
// stack may have passed out a pointer into the receive buffer.
void znSocket::Release() {
  if (m_holds == 0) {
    delete this;
    return;
  }
  // Closed now, so the peer sees it at once; freed when the holder lets go.
  m_released = true;
  CloseDescriptor(&descriptor);
  CloseDescriptor(&broadcastDescriptor);
}
