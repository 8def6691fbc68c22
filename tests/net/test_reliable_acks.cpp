// A reliable packet is cancelled only by an acknowledgement from the peer
// it went to (its address and port), arriving on the socket it left by:
// one from any other address, port or socket of the table cancels nothing,
// and the packet stays pending for its resends.
#include "NetTest.h"

#include "Files/Networking/Networking_Reliable.h"
#include "Files/Networking/Networking_Wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {
namespace {

// An acknowledgement packet: its own id, then the id it acknowledges.
std::string AckOf(uint32_t ownId, uint32_t acknowledged) { return ReliablePacket(2, U32(ownId) + U32(acknowledged)); }

// A UDP socket bound to `address` and `port` (0: any free one).
class RawUdp {
public:
  RawUdp(const char *address, int port) : m_fd(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    m_bound = bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  }
  ~RawUdp() {
    if (m_fd >= 0) close(m_fd);
  }
  RawUdp(const RawUdp &) = delete;
  RawUdp &operator=(const RawUdp &) = delete;
  bool Bound() const { return m_bound; }
  bool SendTo(int port, const std::string &bytes) const {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    return sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a) ==
           static_cast<ssize_t>(bytes.size());
  }

private:
  int m_fd;
  bool m_bound = false;
};

class ReliableAcks : public NetTest {};

TEST_F(ReliableAcks, OnlyThePeerOnTheSocketThePacketLeftByCancelsIt) {
  enum From { ANOTHER_PORT, ANOTHER_ADDRESS, ANOTHER_SOCKET };
  const struct Case {
    const char *what;
    From from;
  } cases[] = {
      {"another port", ANOTHER_PORT}, {"another address", ANOTHER_ADDRESS}, {"another socket", ANOTHER_SOCKET}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UseFakeClock();
    int port = 0, otherPort = 0;
    const int socket = ReliableSocket(&port);
    const int otherSocket = ReliableSocket(&otherPort);
    Peer receiver;
    const int receiverPort = receiver.BindUdp();
    const int buffer = BufferOf("for you");
    ASSERT_EQ(Real("network_send_udp", {socket, "127.0.0.1", receiverPort, buffer, 7}), 7);
    const std::string sent = receiver.RecvFrom();
    ASSERT_EQ(sent.size(), 19u);
    const uint32_t id = netwire::ReadU32(reinterpret_cast<const uint8_t *>(sent.data() + 8));
    ASSERT_EQ(RUDP_PendingCount(), 1);

    const int peersBefore = RUDP_PeerCount();
    bool sentWrong = false;
    if (c.from == ANOTHER_PORT) {
      RawUdp stranger("127.0.0.1", 0);
      ASSERT_TRUE(stranger.Bound());
      sentWrong = stranger.SendTo(port, AckOf(500, id));
    } else if (c.from == ANOTHER_ADDRESS) {
      // The receiver's port on another loopback address.
      RawUdp stranger("127.0.0.2", receiverPort);
      ASSERT_TRUE(stranger.Bound());
      sentWrong = stranger.SendTo(port, AckOf(500, id));
    } else {
      sentWrong = receiver.SendTo(otherPort, AckOf(500, id));
    }
    ASSERT_TRUE(sentWrong);
    // The acknowledgement was read: its sender is a peer now.
    ASSERT_TRUE(TickUntil([&] { return RUDP_PeerCount() == peersBefore + 1; }));
    EXPECT_EQ(RUDP_PendingCount(), 1);

    ASSERT_TRUE(receiver.SendTo(port, AckOf(501, id)));
    EXPECT_TRUE(TickUntil([] { return RUDP_PendingCount() == 0; }));
    Real("network_destroy", {socket});
    Real("network_destroy", {otherSocket});
    RUDP_Reset();
  }
}

} // namespace
} // namespace nettest
