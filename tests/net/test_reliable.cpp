// Reliable UDP: packets built and read byte by byte by a peer on a plain
// socket (its CRC from zlib, the reference CRC-32, complemented), resends and
// acknowledgements on an injected clock, and chosen datagrams dropped in the
// raw send path.
#include "NetTest.h"

#include "Files/Networking/Networking_Manager.h"
#include "Files/Networking/Networking_Reliable.h"
#include "Files/Networking/Networking_Wire.h"

#include <cstring>
#include <set>

namespace nettest {
namespace {

// The type word is 1 and the body opens with the packet's id, so the payload begins at byte 12:
// CRC at 0, type at 4, id at 8.
std::string Reliable(uint32_t id, const std::string &payload) { return ReliablePacket(1, U32(id) + payload); }

// Reads four bytes at `at` without checking the length, so the datagram must hold at least `at +
// 4` bytes. That is why most tests assert the size first.
uint32_t Word(const std::string &s, size_t at) {
  return netwire::ReadU32(reinterpret_cast<const uint8_t *>(s.data() + at));
}

class ReliableUdp : public NetTest {
protected:
  // Keeps the order of the events, so comparing the result with a list checks count, order and
  // content together.
  std::vector<std::string> Payloads() {
    std::vector<std::string> out;
    for (const NetEvent &e : Events()) out.push_back(e.bytes);
    return out;
  }
};

// What passes the raw send path, and which reliable ids to drop once.
struct Wire {
  // A datagram that the filter drops is not recorded here.
  std::vector<std::pair<uint32_t, uint32_t>> sent; // (type, id) of every datagram that went out
  std::set<uint32_t> dropOnce;
};
// Shared at file scope because the filter receives only the datagram and its destination. Its
// contents outlive a test, so a test using the filter must clear it first.
Wire g_Wire;

// Returning false drops the datagram. Erasing the id is what limits the loss to one: with dropOnce
// {1}, the first packet 1 erases the id and is lost, while its resend finds nothing to erase, is
// recorded as (1, 1) and passes. Acknowledgements have type 2 and pass even if their own id is in
// the set, and anything under 12 bytes passes unrecorded, having no complete id word.
bool Filter(const uint8_t *data, int length, const char *, int) {
  if (length < 12) return true;
  const uint32_t type = netwire::ReadU32(data + 4), id = netwire::ReadU32(data + 8);
  if (type == 1 && g_Wire.dropOnce.erase(id) > 0) return false;
  g_Wire.sent.push_back({type, id});
  return true;
}

TEST_F(ReliableUdp, AReliableSendIsOnePacketOnTheWire) {
  int port;
  const int socket = ReliableSocket(&port);
  Peer peer;
  const int peerPort = peer.BindUdp();
  std::string payload;
  // The multiples of 7 wrap around in a byte, giving 100 different values with zero as the first,
  // so a copy that stopped at a zero byte would show.
  for (int i = 0; i < 100; ++i) payload.push_back(static_cast<char>(i * 7));
  const int buffer = BufferOf(payload);
  EXPECT_EQ(Real("network_send_udp", {socket, "127.0.0.1", peerPort, buffer, 100}), 100);
  int from = 0;
  const std::string datagram = peer.RecvFrom(3000, &from);
  // 12 bytes of header and 100 of payload; the send itself reported only the payload.
  ASSERT_EQ(datagram.size(), 112u);
  EXPECT_EQ(from, port);
  // The CRC starts at byte 4 because it cannot cover its own field.
  EXPECT_EQ(Word(datagram, 0), ReliableCrc(datagram, 4));
  EXPECT_EQ(Word(datagram, 4), 1u);
  EXPECT_EQ(Word(datagram, 8), 1u); // the first id of the run
  EXPECT_EQ(datagram.substr(12), payload);
  // The peer never answers, so the packet goes on waiting for its acknowledgement.
  EXPECT_EQ(RUDP_PendingCount(), 1);
  EXPECT_EQ(RUDP_NextId(), 2u);
  // The raw form on the same socket stays a plain datagram.
  EXPECT_EQ(Real("network_send_udp_raw", {socket, "127.0.0.1", peerPort, buffer, 5}), 5);
  EXPECT_EQ(peer.RecvFrom(), payload.substr(0, 5));
  EXPECT_EQ(RUDP_PendingCount(), 1);
}

TEST_F(ReliableUdp, APacketIsDeliveredOnceAndAReplayIsRefused) {
  int port;
  const int socket = ReliableSocket(&port);
  Peer peer;
  const int peerPort = peer.BindUdp();
  const std::string packet = Reliable(7, "payload");
  ASSERT_TRUE(peer.SendTo(port, packet));
  ASSERT_TRUE(peer.SendTo(port, packet));
  // The message about the second copy proves that it was read; without this wait, a single event
  // could just mean the replay had not arrived yet.
  ASSERT_TRUE(TickUntil([&] { return Saw("Already received packet 7 from 127.0.0.1:" + std::to_string(peerPort)); }));
  Tick(3);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].bytes, "payload");
  EXPECT_EQ(Events()[0].Num("id"), socket);
  EXPECT_EQ(Events()[0].Num("port"), peerPort);
}

TEST_F(ReliableUdp, OneChangedByteFailsTheCrc) {
  int port;
  ReliableSocket(&port);
  Peer peer;
  const int peerPort = peer.BindUdp();
  const std::string good = Reliable(3, "abc");
  // Covers all 15 bytes in turn: the CRC itself, the type, the id and the three bytes of payload.
  for (size_t at = 0; at < good.size(); ++at) {
    SCOPED_TRACE(at);
    // Empties the captured console, so the message from the previous byte cannot satisfy this
    // round's wait.
    TakeConsole();
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x10);
    ASSERT_TRUE(peer.SendTo(port, bad));
    ASSERT_TRUE(TickUntil([&] {
      return Saw("RELY: crc on incoming packet from 127.0.0.1:" + std::to_string(peerPort) +
                 " does not match, discarding!\n");
    }));
  }
  EXPECT_TRUE(Events().empty());
  // The intact packet has the same id 3. Its delivery shows that the damaged copies did not mark
  // the id as received, or it would be refused as a replay.
  ASSERT_TRUE(peer.SendTo(port, good));
  ASSERT_TRUE(TickForEvents(1));
  EXPECT_EQ(Events()[0].bytes, "abc");
}

TEST_F(ReliableUdp, UnreliablePacketsAreDeliveredEveryTimeAndNeverAcknowledged) {
  UseFakeClock();
  int port;
  ReliableSocket(&port);
  Peer peer;
  peer.BindUdp();
  // Type 0 carries no id: the payload follows the type word directly, so there is nothing to
  // recognise a repeat by.
  const std::string packet = ReliablePacket(0, "loose");
  ASSERT_TRUE(peer.SendTo(port, packet));
  ASSERT_TRUE(peer.SendTo(port, packet));
  ASSERT_TRUE(TickForEvents(2));
  EXPECT_EQ(Payloads(), (std::vector<std::string>{"loose", "loose"}));
  // Five seconds, in microseconds, is past both the one-second acknowledgement interval and the
  // three-second resend time.
  Advance(5000000);
  Tick(3);
  EXPECT_EQ(peer.RecvFrom(50), "");
  EXPECT_EQ(RUDP_PeerCount(), 0);
}

TEST_F(ReliableUdp, ShortMalformedAndForeignDatagramsAreNotDelivered) {
  int port;
  const int socket = ReliableSocket(&port);
  Peer peer;
  const int peerPort = peer.BindUdp();
  // Lengths 0, 1 and 7, all too short for the CRC and type words together.
  std::vector<std::string> datagrams = {"", "\x01", "1234567"};
  for (uint32_t type : {1u, 2u})
    for (size_t extra = 0; extra < 4; ++extra) datagrams.push_back(ReliablePacket(type, std::string(extra, 'i')));
  // Its CRC is right, so it gets as far as the check of the type.
  datagrams.push_back(ReliablePacket(9, "unknown"));
  datagrams.push_back(Frame("a framed datagram")); // not a packet of this layer
  for (const std::string &d : datagrams) ASSERT_TRUE(peer.SendTo(port, d));
  // Waits for the complaints about the last two datagrams, the unknown type and the frame whose
  // first word is no matching CRC.
  ASSERT_TRUE(TickUntil([&] {
    return Saw("RELY: malformed packet from 127.0.0.1:" + std::to_string(peerPort) +
               " (unknown type).  discarding!\n") &&
           Saw("does not match");
  }));
  Tick(3);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Saw("RELY: short packet from 127.0.0.1:"));
  EXPECT_EQ(RUDP_PeerCount(), 0);
  // A plain send from an ordinary socket fails the check the same way.
  const int plain = static_cast<int>(Real("network_create_socket_ext", {1, 0}));
  const int buffer = BufferOf("hello world!");
  TakeConsole();
  EXPECT_EQ(Real("network_send_udp_raw", {plain, "127.0.0.1", port, buffer, 12}), 12);
  // From an ordinary socket this call adds a 12-byte header of its own, hence 24 for 12 bytes of
  // payload.
  EXPECT_EQ(Real("network_send_udp", {plain, "127.0.0.1", port, buffer, 12}), 24);
  ASSERT_TRUE(TickUntil([&] {
    std::string c = TakeConsole();
    return c.find("does not match") != std::string::npos;
  }));
  Tick(3);
  EXPECT_TRUE(Events().empty());
  (void)socket;
}

TEST_F(ReliableUdp, IdsAreAcknowledgedAfterTheInterval) {
  UseFakeClock();
  int port;
  ReliableSocket(&port);
  Peer peer;
  peer.BindUdp();
  ASSERT_TRUE(peer.SendTo(port, Reliable(5, "five")));
  ASSERT_TRUE(peer.SendTo(port, Reliable(6, "six")));
  ASSERT_TRUE(TickForEvents(2));
  Advance(900000);
  Tick();
  EXPECT_EQ(peer.RecvFrom(50), ""); // not yet
  Advance(200000);
  Tick();
  const std::string ack = peer.RecvFrom();
  // 12 bytes of header and two acknowledged ids of four bytes each.
  ASSERT_EQ(ack.size(), 20u);
  EXPECT_EQ(Word(ack, 0), ReliableCrc(ack, 4));
  EXPECT_EQ(Word(ack, 4), 2u);
  EXPECT_EQ(Word(ack, 8), 1u); // acknowledgements take ids from the one counter
  EXPECT_EQ(Word(ack, 12), 5u);
  EXPECT_EQ(Word(ack, 16), 6u);
  EXPECT_EQ(RUDP_PendingCount(), 1); // the acknowledgement waits for its own
  // Nothing new to acknowledge: only the unanswered acknowledgement itself
  // is resent, once its resend time has passed.
  Advance(5000000);
  Tick();
  // The resend is identical byte for byte, so it keeps its id and takes no new one from the
  // counter; the next acknowledgement below therefore has id 2.
  EXPECT_EQ(peer.RecvFrom(), ack);
  EXPECT_EQ(peer.RecvFrom(50), "");
  // The peer acknowledges it with an acknowledgement of its own (id 900),
  // which the runtime acknowledges in turn once its interval has passed.
  ASSERT_TRUE(peer.SendTo(port, ReliablePacket(2, U32(900) + U32(1))));
  ASSERT_TRUE(TickUntil([&] { return peer.Readable(); }));
  const std::string ack2 = peer.RecvFrom();
  ASSERT_EQ(ack2.size(), 16u);
  EXPECT_EQ(Word(ack2, 4), 2u);
  EXPECT_EQ(Word(ack2, 8), 2u);
  EXPECT_EQ(Word(ack2, 12), 900u);
  // Acknowledgement 1 has been cancelled and acknowledgement 2 has taken its place, so the count
  // is the same as before for a different packet.
  EXPECT_EQ(RUDP_PendingCount(), 1);
  // The first acknowledgement is answered: only the second is resent.
  Advance(3100000);
  Tick();
  EXPECT_EQ(peer.RecvFrom(), ack2);
  EXPECT_EQ(peer.RecvFrom(50), "");
}

TEST_F(ReliableUdp, OnlyThePeerAPacketWentToCanAcknowledgeIt) {
  UseFakeClock();
  int port;
  const int socket = ReliableSocket(&port);
  Peer receiver, stranger;
  const int receiverPort = receiver.BindUdp();
  stranger.BindUdp();
  const int buffer = BufferOf("for you");
  // Sent to a host name, while the answer comes from a numeric address: the two must still count
  // as the same peer.
  ASSERT_EQ(Real("network_send_udp", {socket, "localhost", receiverPort, buffer, 7}), 7);
  const uint32_t id = Word(receiver.RecvFrom(), 8);
  ASSERT_TRUE(stranger.SendTo(port, ReliablePacket(2, U32(500) + U32(id))));
  // The stranger becomes a peer once its datagram is read. Without this wait, the pending count
  // could be 1 merely because the false acknowledgement was still unread.
  ASSERT_TRUE(TickUntil([] { return RUDP_PeerCount() == 1; }));
  EXPECT_EQ(RUDP_PendingCount(), 1);
  ASSERT_TRUE(receiver.SendTo(port, ReliablePacket(2, U32(501) + U32(id))));
  ASSERT_TRUE(TickUntil([] { return RUDP_PendingCount() == 0; }));
}

TEST_F(ReliableUdp, A254thWaitingIdIsAcknowledgedAtOnce) {
  UseFakeClock();
  int port;
  ReliableSocket(&port);
  Peer peer;
  peer.BindUdp();
  // Sends in batches of 50, the last one of 4, and waits for each to be delivered, since UDP may
  // drop datagrams when the receive buffer fills.
  for (uint32_t batch = 0; batch < 254; batch += 50) {
    for (uint32_t id = batch; id < std::min(batch + 50, 254u); ++id)
      ASSERT_TRUE(peer.SendTo(port, Reliable(1000 + id, "x")));
    // Events pile up over the test, so the target is the running total: 50, 100 and so on to 250,
    // then 254.
    const size_t want = std::min(batch + 50, 254u);
    ASSERT_TRUE(TickForEvents(want));
  }
  // The clock was not advanced, so the number of waiting ids, not the interval, triggers this
  // acknowledgement.
  const std::string ack = peer.RecvFrom();
  ASSERT_EQ(ack.size(), 12u + 4 * 254);
  EXPECT_EQ(Word(ack, 0), ReliableCrc(ack, 4));
  EXPECT_EQ(Word(ack, 4), 2u);
  for (uint32_t i = 0; i < 254; ++i) ASSERT_EQ(Word(ack, 12 + 4 * i), 1000 + i);
  EXPECT_EQ(peer.RecvFrom(50), "");
}

TEST_F(ReliableUdp, WithoutLossPacketsArriveInSendOrder) {
  int portA, portB;
  const int a = ReliableSocket(&portA);
  ReliableSocket(&portB);
  const std::vector<std::string> sent = {"first", "second", "third", "fourth", "fifth"};
  for (const std::string &s : sent) {
    const int buffer = BufferOf(s);
    EXPECT_EQ(Real("network_send_udp", {a, "127.0.0.1", portB, buffer, static_cast<int>(s.size())}),
              static_cast<double>(s.size()));
  }
  ASSERT_TRUE(TickForEvents(5));
  EXPECT_EQ(Payloads(), sent);
}

TEST_F(ReliableUdp, LostPacketsAreResentOldestFirstOneAStep) {
  UseFakeClock();
  g_Wire = {};
  // Ids start at 1 in each run, so these are the three packets sent below.
  g_Wire.dropOnce = {1, 2, 3};
  g_NetworkDatagramFilter = Filter;
  int portA, portB;
  const int a = ReliableSocket(&portA);
  ReliableSocket(&portB);
  for (const char *s : {"one", "two", "three"}) {
    const int buffer = BufferOf(s);
    EXPECT_EQ(Real("network_send_udp", {a, "127.0.0.1", portB, buffer, static_cast<int>(std::strlen(s))}),
              static_cast<double>(std::strlen(s)));
  }
  // All three sends report success although the filter dropped them, and dropped datagrams are not
  // recorded.
  EXPECT_TRUE(g_Wire.sent.empty());
  Tick(5);
  EXPECT_TRUE(Events().empty());
  Advance(2900000);
  Tick();
  EXPECT_TRUE(g_Wire.sent.empty()); // not due yet
  // Brings the total to 3.1 seconds, so all three packets are overdue together.
  Advance(200000);
  // Each step may resend just one packet: after the first tick the list holds only id 1, after the
  // second ids 1 and 2.
  for (uint32_t id = 1; id <= 3; ++id) {
    Tick();
    ASSERT_EQ(g_Wire.sent.size(), id);
    EXPECT_EQ(g_Wire.sent.back(), std::make_pair(1u, id));
  }
  ASSERT_TRUE(TickForEvents(3));
  EXPECT_EQ(Payloads(), (std::vector<std::string>{"one", "two", "three"}));
  // Once acknowledged they stay quiet; nothing arrives twice.
  Advance(1100000);
  // Type 2 in the record means that the receiver has sent its acknowledgement.
  ASSERT_TRUE(TickUntil([] {
    for (auto &s : g_Wire.sent)
      if (s.first == 2) return true;
    return false;
  }));
  Tick(5);
  EXPECT_EQ(Events().size(), 3u);
}

TEST_F(ReliableUdp, TheSettingsTakeAnyLetterCaseWithinTheirLimits) {
  EXPECT_FLOAT_EQ(RUDP_ResendTime(), 3.0f);
  EXPECT_FLOAT_EQ(RUDP_AckSendTime(), 1.0f);
  // The rows build on each other: a refused value must leave the earlier one standing. After 1.5,
  // a resend time of 31 changes nothing, while 30 is still accepted; 11 likewise leaves the
  // acknowledgement time at 0.25.
  struct Case {
    const char *key, *value;
    float resend, ack;
  } cases[] = {
      {"RESEND_TIME", "1.5", 1.5f, 1.0f},    {"resend_time", "31", 1.5f, 1.0f},
      {"resend_time", "30", 30.0f, 1.0f},    {"Ack_Send_Time", "0.25", 30.0f, 0.25f},
      {"ack_send_time", "11", 30.0f, 0.25f}, {"other", "2", 30.0f, 0.25f},
  };
  for (const Case &c : cases) {
    RUDP_SetConfig(c.key, c.value);
    EXPECT_FLOAT_EQ(RUDP_ResendTime(), c.resend) << c.key << "=" << c.value;
    EXPECT_FLOAT_EQ(RUDP_AckSendTime(), c.ack) << c.key << "=" << c.value;
  }
}

TEST_F(ReliableUdp, AShorterResendTimeIsHonoured) {
  UseFakeClock();
  RUDP_SetConfig("resend_time", "0.5");
  int port;
  const int socket = ReliableSocket(&port);
  Peer peer;
  const int peerPort = peer.BindUdp();
  const int buffer = BufferOf("again");
  EXPECT_EQ(Real("network_send_udp", {socket, "127.0.0.1", peerPort, buffer, 5}), 5);
  const std::string first = peer.RecvFrom();
  // 0.6 seconds is past the new limit of 0.5 but far short of the default 3, so a resend now
  // proves the setting is in use.
  Advance(600000);
  Tick();
  EXPECT_EQ(peer.RecvFrom(), first);
}

TEST_F(ReliableUdp, PacketsOfADestroyedSocketStayPending) {
  UseFakeClock();
  int port;
  const int socket = ReliableSocket(&port);
  Peer peer;
  const int peerPort = peer.BindUdp();
  const int buffer = BufferOf("orphan");
  EXPECT_EQ(Real("network_send_udp", {socket, "127.0.0.1", peerPort, buffer, 6}), 6);
  // Takes the first transmission off the peer's socket, so that the last read could only find a
  // resend.
  peer.RecvFrom();
  Real("network_destroy", {socket});
  Advance(3100000);
  Tick(3);
  // The resend time has passed, but with its socket gone the packet is neither sent again nor
  // removed.
  EXPECT_EQ(RUDP_PendingCount(), 1);
  EXPECT_EQ(peer.RecvFrom(50), "");
}

} // namespace
} // namespace nettest
