// The framed reader over a real connection: a peer on a plain socket writes
// chosen bytes, step by step, and every data event is checked byte by byte.
#include "NetTest.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Networking/Networking_Manager.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Networking/Networking_Wire.h"
#include "Files/Networking/znSocket.h"

#include <atomic>
#include <thread>

namespace nettest {
namespace {

// Fixture for the framed reader. Each connection runs between a runtime socket held in the slot
// table and a plain Peer, so a test decides exactly which bytes arrive and in what portions, then
// ticks and compares the recorded events.
class Framing : public NetTest {
protected:
  // A raw connect of a table socket to a peer listener; the accepted end.
  Peer ConnectedPair(int *socket) {
    // The connect can finish before Accept is called because the system completes it against the
    // listening port. That is why one thread can play both ends here.
    int port = m_listener.Listen();
    *socket = static_cast<int>(Real("network_create_socket", {0}));
    // EXPECT rather than ASSERT: the ASSERT macros return without a value, which a function
    // returning a Peer can't do.
    EXPECT_GE(*socket, 0);
    EXPECT_EQ(Real("network_connect_raw", {*socket, "127.0.0.1", port}), 0);
    Peer accepted = m_listener.Accept();
    EXPECT_TRUE(accepted.Valid());
    return accepted;
  }
  // Kept in the fixture because its port is compared with the port in the events after
  // ConnectedPair has returned.
  Peer m_listener;
};

struct Step {
  std::string bytes;
  // The count is cumulative over the case, so 0 after a step means the reader is still waiting for
  // the rest of a message.
  size_t eventsAfter; // events recorded in all once this step is read
};
struct FramingCase {
  const char *name;
  std::vector<Step> steps;
  std::vector<std::string> payloads;
};

// Builds the three header words directly, so a case can announce a length that doesn't match the
// bytes behind it.
std::string Header(uint32_t magic, uint32_t headerLength, uint32_t length) {
  return U32(magic) + U32(headerLength) + U32(length);
}

TEST_F(Framing, StepsAndPayloads) {
  const std::string hello = Frame("hello");
  const std::string eight = Frame("12345678");
  // The debugger header counts itself in its length: 12 bytes here plus 36 of 'd' make the 48
  // announced. The whole packet is expected as the payload, with nothing removed from its front.
  const std::string debugPacket = Header(0xBE11C0DEu, 44, 48) + std::string(36, 'd');
  // The sizes are picked at the edges. Frame("12345678") is 12 + 8 = 20 bytes, so a cut at 16
  // leaves four payload bytes for the next read. 0xFFFFFFF8 + 12 would wrap to 4 in 32 bits and
  // look tiny. A length of kMessageCap - 11 plus the 12 header bytes comes to exactly one over the
  // cap. A debugger length of 3 is smaller than its own 12 bytes.
  const FramingCase cases[] = {
      {"header in one step, payload in the next", {{hello.substr(0, 12), 0}, {"hello", 1}}, {"hello"}},
      {"two messages in one read", {{Frame("ab") + Frame("cde"), 2}}, {"ab", "cde"}},
      {"bytes without the magic", {{"plain old bytes!", 1}}, {"plain old bytes!"}},
      {"an empty message", {{Frame(""), 1}}, {""}},
      {"a message split inside its payload, then another",
       {{eight.substr(0, 16), 0}, {eight.substr(16) + Frame("z"), 2}},
       {"12345678", "z"}},
      // A length past the cap or beyond 32 bits is no header: the bytes are
      // unframed data, and the frame header at their start only announces
      // more than follows, so the event carries what follows.
      {"a frame announcing 0xFFFFFFF8", {{Header(0xDEADC0DEu, 12, 0xFFFFFFF8u) + "tail", 1}}, {"tail"}},
      {"a frame announcing more than the cap",
       {{Header(0xDEADC0DEu, 12, netwire::kMessageCap - 11) + "xyz", 1}},
       {"xyz"}},
      {"a debugger header announcing 3",
       {{Header(0xBE11C0DEu, 44, 3) + "more", 1}},
       {Header(0xBE11C0DEu, 44, 3) + "more"}},
      {"a whole debugger packet", {{debugPacket, 1}}, {debugPacket}},
  };
  // Each case gets a new connection, so bytes left over in one case's receive buffer can't join
  // the next case's stream.
  for (const FramingCase &c : cases) {
    SCOPED_TRACE(c.name);
    Events().clear();
    int socket = -1;
    Peer peer = ConnectedPair(&socket);
    for (const Step &step : c.steps) {
      ASSERT_TRUE(peer.Send(step.bytes));
      // The whole step has to be there before the tick. Otherwise a tick could read part of it and
      // the event count would depend on timing.
      ASSERT_TRUE(WaitBytes(socket, static_cast<int>(step.bytes.size())));
      Tick();
      ASSERT_EQ(Events().size(), step.eventsAfter);
    }
    for (size_t i = 0; i < c.payloads.size(); ++i) {
      const NetEvent &e = Events()[i];
      EXPECT_EQ(e.type, NETWORK_EVENT_DATA);
      EXPECT_EQ(e.bytes, c.payloads[i]);
      EXPECT_EQ(e.Num("size"), static_cast<double>(c.payloads[i].size()));
      EXPECT_EQ(e.Num("id"), socket);
      EXPECT_EQ(e.Str("ip"), "127.0.0.1");
      EXPECT_EQ(e.Num("port"), m_listener.Port());
      // The six keys are type, id, buffer, size, ip and port.
      EXPECT_EQ(e.keyCount, 6);
      EXPECT_TRUE(e.bufferReadable);
    }
    Real("network_destroy", {socket});
    m_listener.Close();
  }
}

TEST_F(Framing, TheEventBufferLivesOnlyDuringItsEvent) {
  int socket = -1;
  Peer peer = ConnectedPair(&socket);
  ASSERT_TRUE(peer.Send(Frame("abc")));
  ASSERT_TRUE(TickForEvents(1));
  const int buffer = static_cast<int>(Events()[0].Num("buffer"));
  EXPECT_TRUE(Events()[0].bufferReadable);
  // The id is taken from the record after the tick has ended; by then it must no longer find a
  // buffer, although it was readable inside the event.
  EXPECT_EQ(GetBuffer(buffer), nullptr);
  EXPECT_EQ(AsyncLoadMap, -1);
}

TEST_F(Framing, DatagramsArriveWithTheFrameHeaderRemoved) {
  // Port 0 lets the system pick a free one, which BoundPort then reads back.
  const int socket = static_cast<int>(Real("network_create_socket_ext", {1, 0}));
  ASSERT_GE(socket, 0);
  const int port = BoundPort(socket);
  ASSERT_GT(port, 0);
  Peer sender;
  const int from = sender.BindUdp();
  struct Case {
    // Bytes that don't start with a full header come through unchanged, like the last case, whose
    // two bytes are too few for 12. Unlike a stream, a datagram never waits for more, so an
    // announced 100 with 3 present is delivered at once.
    std::string datagram, payload;
  } cases[] = {
      {Frame("dgram!"), "dgram!"},
      {"no header", "no header"},
      // The header announces 100 bytes and 3 follow: the 3 are delivered.
      {Header(0xDEADC0DEu, 12, 100) + "abc", "abc"},
      {Bytes({0xDE, 0xC0}), Bytes({0xDE, 0xC0})},
  };
  for (const Case &c : cases) ASSERT_TRUE(sender.SendTo(port, c.datagram));
  ASSERT_TRUE(TickForEvents(4));
  for (size_t i = 0; i < 4; ++i) {
    const NetEvent &e = Events()[i];
    EXPECT_EQ(e.bytes, cases[i].payload) << i;
    EXPECT_EQ(e.Num("size"), static_cast<double>(cases[i].payload.size()));
    EXPECT_EQ(e.Num("id"), socket);
    EXPECT_EQ(e.Str("ip"), "127.0.0.1");
    // A datagram event reports the port the sender is bound to, which tells senders on one socket
    // apart.
    EXPECT_EQ(e.Num("port"), from);
  }
}

TEST_F(Framing, AnEmptyDatagramHoldsUpNothingBehindIt) {
  const int socket = static_cast<int>(Real("network_create_socket_ext", {1, 0}));
  const int port = BoundPort(socket);
  Peer sender;
  sender.BindUdp();
  // On a stream a read of zero bytes means the peer has closed, but on a datagram socket it is an
  // ordinary empty message. The reader must go on to the next one.
  ASSERT_TRUE(sender.SendTo(port, ""));
  ASSERT_TRUE(sender.SendTo(port, "after"));
  // The loop looks for the payload instead of counting events, so the test doesn't depend on
  // whether the empty datagram raises one.
  ASSERT_TRUE(TickUntil([&] {
    for (const NetEvent &e : Events())
      if (e.bytes == "after") return true;
    return false;
  }));
}

TEST_F(Framing, EndlessUnframedBytesKeepTheBufferBounded) {
  int socket = -1;
  Peer peer = ConnectedPair(&socket);
  constexpr size_t kTotal = 40u * 1024 * 1024;
  std::atomic<bool> sent{false};
  // The sender needs its own thread: 40 MiB doesn't fit in the system's socket buffers, so Send
  // would block while the thread that has to tick stood waiting.
  std::thread pump([&] {
    std::string chunk(1 << 20, '\0');
    for (size_t at = 0; at < kTotal; at += chunk.size()) {
      // Each byte is its stream position modulo 251. A chunk of 1048576 bytes leaves remainder
      // 149, so the pattern differs from chunk to chunk and a lost or repeated chunk shows.
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((at + i) % 251);
      if (!peer.Send(chunk)) break;
    }
    sent = true;
  });
  size_t received = 0, largest = 0;
  bool inOrder = true;
  During([&](const NetEvent &e) {
    // Samples one byte in 4093 and stops at the first mismatch. The total in received must still
    // exclude this event here, because received + i is the byte's position in the stream.
    for (size_t i = 0; i < e.bytes.size() && inOrder; i += 4093)
      inOrder = static_cast<unsigned char>(e.bytes[i]) == (received + i) % 251;
    received += e.bytes.size();
    largest = std::max(largest, e.bytes.size());
    Events().clear(); // keep the record small
  });
  const bool all = TickUntil([&] { return received >= kTotal; }, 120000);
  // Joined before the checks and before peer goes out of scope, since the thread uses it by
  // reference and a std::thread destroyed while joinable ends the program.
  pump.join();
  EXPECT_TRUE(sent);
  EXPECT_TRUE(all);
  EXPECT_EQ(received, kTotal);
  EXPECT_TRUE(inOrder);
  // Bytes without a header have no announced end, so they are handed over in pieces, none larger
  // than the cap.
  EXPECT_LE(largest, static_cast<size_t>(netwire::kMessageCap));
  EXPECT_LE(SocketOf(socket)->receiveBufferSize, netwire::kMessageCap);
}

TEST_F(Framing, AClosedPeerLeavesATableSocketReadingNothing) {
  int socket = -1;
  Peer peer = ConnectedPair(&socket);
  ASSERT_TRUE(peer.Send(Frame("last")));
  peer.Close();
  ASSERT_TRUE(TickForEvents(1));
  // The extra ticks run against a closed connection. A socket the game made itself gets no
  // disconnect event and keeps its slot until it is destroyed.
  Tick(3);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].bytes, "last");
  EXPECT_NE(SocketOf(socket), nullptr);
}

TEST_F(Framing, DebugDumpShowsEveryByte) {
  // Eighteen bytes fill one row of 16 and start a second at offset 00000010. In the text column
  // letters and digits stand for themselves; the space, 0, 0xFF and the newline become dots.
  const uint8_t bytes[18] = {'A', 'b', '9', ' ', 0,   0xFF, 'z', 'Z', '0',
                             '1', '2', '3', '4', '5', '6',  '7', 'x', '\n'};
  Socket_Dump("RCV : ", bytes, sizeof bytes);
  const std::string out = TakeConsole();
  EXPECT_EQ(out, "RCV : 00000000 ::  41 62 39 20 00 ff 7a 5a 30 31 32 33 34 35 36 37\t A b 9 . . . z Z 0 1 2 3 4 "
                 "5 6 7\n00000010 ::  78 0a\t x .\n");
}

} // namespace
} // namespace nettest
