// Shared fixture of the networking tests: the network family registered and
// called by name through the registry, every networking event recorded with
// its async_load map and data bytes as they were during the event, the
// console captured, servers bound to 127.0.0.1, and peers on plain sockets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "Files/Variable/ScriptValue.h"

class znSocket;
class znServer;

namespace nettest {

// A script value argument that releases itself.
struct Arg {
  Arg(double d) : v(MakeReal(d)) {}
  Arg(int i) : v(MakeReal(i)) {}
  Arg(const char *text) : v(MakeString(text)) {}
  explicit Arg(const ScriptValue &take) : v(take) {}
  Arg(const Arg &other);
  Arg &operator=(const Arg &) = delete;
  ~Arg() { FreeValue(v); }
  ScriptValue v;
};

// A recorded networking event: the map's entries as texts (reals in %g)
// and, for data events, the buffer's bytes as they were during the event.
struct NetEvent {
  int type = 0;
  std::map<std::string, std::string> keys;
  int keyCount = 0;
  std::string bytes;
  bool bufferReadable = false;
  double Num(const std::string &key) const;
  const std::string &Str(const std::string &key) const;
};

std::string Bytes(std::initializer_list<int> bytes);
std::string U32(uint32_t v);
std::string Frame(const std::string &payload);
// The reliable layer's CRC of the bytes from `from` on: zlib's, complemented.
uint32_t ReliableCrc(const std::string &bytes, size_t from);
// A packet of the reliable layer, its CRC sealed over everything after the
// first word.
std::string ReliablePacket(uint32_t type, const std::string &rest);

// A test-side endpoint on a plain BSD socket. Every wait is bounded.
class Peer {
public:
  Peer() = default;
  explicit Peer(int fd) : m_fd(fd) {}
  ~Peer();
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;
  Peer(Peer &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

  // TCP: a listener on 127.0.0.1 and a free port; the port.
  int Listen();
  Peer Accept(int timeoutMs = 3000);
  bool Connect(int port);
  // UDP on 127.0.0.1; the port.
  int BindUdp();
  int Port() const;

  bool Send(const std::string &bytes);
  bool SendTo(int port, const std::string &bytes);
  // Up to n bytes once any arrive (TCP), or exactly n unless the peer
  // closes or the time runs out (Exactly).
  std::string Recv(size_t n, int timeoutMs = 3000);
  std::string Exactly(size_t n, int timeoutMs = 3000);
  // One datagram, or "" after the time-out; the sender's port in *from.
  std::string RecvFrom(int timeoutMs = 3000, int *from = nullptr);
  // True when the peer has closed (read gives end of stream) within the time.
  bool SeesClose(int timeoutMs = 3000);
  // Something to read (or the end of the stream) within the time.
  bool Readable(int timeoutMs = 0) const;
  bool Valid() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }
  void Close();

private:
  int m_fd = -1;
};

// The event handler the module starts with (it performs other-event 68).
void (*DefaultNetworkEventHandler())(int type);

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

class NetTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  ScriptValue Call(const char *name, std::initializer_list<Arg> args);
  double Real(const char *name, std::initializer_list<Arg> args);
  std::string Text(const char *name, std::initializer_list<Arg> args);

  // A buffer of the bytes (buffer_fixed); its id.
  int BufferOf(const std::string &bytes);

  znSocket *SocketOf(int id);
  znServer *ServerOf(int id);
  // The port a table slot's descriptor is bound to.
  int BoundPort(int id);
  // A bound UDP socket of the table, made reliable; its port in *port.
  int ReliableSocket(int *port);

  void Tick(int times = 1);
  // Ticks until the condition holds or the time is up.
  bool TickUntil(const std::function<bool()> &done, int timeoutMs = 3000);
  // Waits (without ticking) until the slot's socket has n bytes to read.
  bool WaitBytes(int id, int n, int timeoutMs = 3000);
  // Ticks until n events in all have been recorded.
  bool TickForEvents(size_t n, int timeoutMs = 3000);

  std::string TakeConsole();
  bool Saw(const std::string &line);

  std::vector<NetEvent> &Events();
  // Runs inside each event after it is recorded.
  void During(std::function<void(const NetEvent &)> action);

  // The injected clock of the timers, in microseconds.
  void UseFakeClock(int64_t start = 1000000);
  void Advance(int64_t microseconds);
};

} // namespace nettest
