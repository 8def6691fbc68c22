/*
 * Sends payloads in packets that carry a checksum and an id, and holds a copy of each in g_Pending
 * until the receiver confirms it. RUDP_Receive checks an arriving packet, and RecordId files its
 * id under the sender; ids listed in an acknowledgement release the matching pending packets.
 * Received ids wait in the peer's ring until RUDP_Tick's timer or a nearly full ring makes SendAck
 * report them in one packet, which is itself pending and acknowledged in turn. The lists, the id
 * counter and the two delays are shared state that lasts until RUDP_Reset.
 */
#include "Files/Networking/Networking_Reliable.h"

#include "Files/Base/Checksum.h"
#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Variable/Variable.h"
#include "Files/Networking/Networking_Manager.h"
#include "Files/Networking/Networking_Wire.h"
#include "Files/Networking/znSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr float kResendDefault = 3.0f, kResendMax = 30.0f;
constexpr float kAckDefault = 1.0f, kAckMax = 10.0f;
// Equal read and write positions mean an empty ring, so 255 slots can show at most 254 waiting
// ids.
constexpr int kRingWaitingMax = RUDP_RING - 1; // 254

// One sender, told apart by address, port and receiving socket together. It owns its address
// string and lives until RUDP_Reset.
struct RUDP_Peer {
  char *address;
  int port;
  int socketId;
  // Ids stay here after being acknowledged, until overwritten, so late repeats are still caught.
  // Unused slots hold 0, which makes an id of 0 from a known peer count as a repeat; ids issued
  // here start at 1.
  int32_t ring[RUDP_RING];
  // read is the oldest id not yet acknowledged, write the next slot to fill; both run from 0 to
  // 254.
  uint8_t read, write;
  RUDP_Peer *next, *prev;
  int64_t lastAck;
};

struct RUDP_PendingPacket {
  int32_t id;
  int bufferId;
  uint32_t bufferSerial; // the buffer is ours only while its serial is unchanged
  char *host;
  char address[16]; // the host resolved when sent: only it may acknowledge
  int port;
  int socketId;
  int64_t sendTime;
  RUDP_PendingPacket *next, *prev;
};

// The links live inside the items, so an item can be in one list at a time. Unlinking does not
// free it.
template <typename T> struct DList {
  T *head = nullptr, *tail = nullptr;
  int count = 0;
  void Append(T *item) {
    item->next = nullptr;
    item->prev = tail;
    (tail ? tail->next : head) = item;
    tail = item;
    ++count;
  }
  void Unlink(T *item) {
    (item->prev ? item->prev->next : head) = item->next;
    (item->next ? item->next->prev : tail) = item->prev;
    item->next = item->prev = nullptr;
    --count;
  }
};

DList<RUDP_Peer> g_Peers;
DList<RUDP_PendingPacket> g_Pending;
int32_t g_NextReliableId = 1;
float g_ResendTime = kResendDefault;
float g_AckSendTime = kAckDefault;

// Subtracting in 64 bits before converting keeps the float precise for large clock values: 3500000
// microseconds apart gives 3.5.
float SecondsSince(int64_t then) { return static_cast<float>(Network_Now() - then) / 1000000.0f; }

// Ids from read up to write, across the wrap: write 2 and read 250 give -248 + 255 = 7.
int Waiting(const RUDP_Peer *peer) {
  int n = static_cast<int>(peer->write) - static_cast<int>(peer->read);
  return n < 0 ? n + RUDP_RING : n;
}

// A packet buffer of `payload` bytes after the 12-byte header, header
// written but for its CRC; -1 when no buffer of that size can be made.
int NewPacket(int type, int payload, int32_t *id) {
  int buffer = CreateBuffer(RUDP_RELIABLE_HEADER + payload, buffer_fast, 1);
  IBuffer *b = GetBuffer(buffer);
  if (b == nullptr || b->Size() < RUDP_RELIABLE_HEADER + payload) {
    DeleteBuffer(buffer);
    return -1;
  }
  *id = g_NextReliableId++;
  // The CRC stays 0 until SealPacket, because the payload it covers is not written yet.
  netwire::WriteU32(b->Data(), 0);
  netwire::WriteU32(b->Data() + 4, static_cast<uint32_t>(type));
  netwire::WriteU32(b->Data() + 8, static_cast<uint32_t>(*id));
  return buffer;
}

// Must follow the last change to the packet. The sum skips its own four bytes, as the check in
// RUDP_Receive does.
void SealPacket(int buffer) {
  IBuffer *b = GetBuffer(buffer);
  const int size = b->Size();
  netwire::WriteU32(b->Data(), Crc32_Buffer(b->Data() + 4, static_cast<size_t>(size - 4)));
}

// Takes over the buffer, which must not be deleted by the caller afterwards; the host text is
// copied.
void AddPending(int32_t id, int buffer, const char *host, int port, int socketId) {
  auto *p = new RUDP_PendingPacket{};
  p->id = id;
  p->bufferId = buffer;
  p->bufferSerial = BufferSerial(buffer);
  p->host = DupString(host);
  sockaddr_in resolved;
  // If the host does not resolve, the address stays empty and matches no sender in Acknowledge.
  if (Socket_Resolve(host, &resolved)) inet_ntop(AF_INET, &resolved.sin_addr, p->address, sizeof p->address);
  p->port = port;
  p->socketId = socketId;
  p->sendTime = Network_Now();
  g_Pending.Append(p);
}

void FreePending(RUDP_PendingPacket *p) {
  // A changed serial means the id may now name someone else's buffer, which must be left alone.
  if (BufferSerial(p->bufferId) == p->bufferSerial) DeleteBuffer(p->bufferId);
  FreeString(p->host);
  delete p;
}

// Returning early leaves lastAck alone. After a failed allocation the ids therefore wait for the
// next step, and an id reaching a long-quiet peer is acknowledged on the next tick instead of
// after a full delay.
void SendAck(RUDP_Peer *peer) {
  const int n = Waiting(peer);
  if (n == 0) return;
  int32_t id;
  int buffer = NewPacket(RUDP_TYPE_ACK, 4 * n, &id);
  if (buffer < 0) return;
  uint8_t *list = GetBuffer(buffer)->Data() + RUDP_RELIABLE_HEADER;
  for (uint8_t r = peer->read; r != peer->write; r = static_cast<uint8_t>((r + 1) % RUDP_RING), list += 4)
    netwire::WriteU32(list, static_cast<uint32_t>(peer->ring[r]));
  SealPacket(buffer);
  RUDP_SendRaw(peer->socketId, peer->address, peer->port, buffer, -1);
  AddPending(id, buffer, peer->address, peer->port, peer->socketId);
  // Marks the ids as reported; from here the pending copy is responsible for getting them across.
  peer->read = peer->write;
  peer->lastAck = Network_Now();
}

// False when the id was among the peer's last 255.
bool RecordId(const char *address, int port, int socketId, int32_t id) {
  RUDP_Peer *peer = g_Peers.head;
  while (peer != nullptr &&
         !(peer->port == port && peer->socketId == socketId && std::strcmp(peer->address, address) == 0))
    peer = peer->next;
  if (peer == nullptr) {
    peer = new RUDP_Peer{};
    peer->address = DupString(address);
    peer->port = port;
    peer->socketId = socketId;
    peer->lastAck = Network_Now();
    g_Peers.Append(peer);
  } else if (std::find(peer->ring, peer->ring + RUDP_RING, id) != peer->ring + RUDP_RING) {
    // A repeat needs no new acknowledgement: its id is still waiting, or went out in one that is
    // resent until confirmed.
    DebugConsole.Output("Already received packet %d from %s:%d\n", id, address, port);
    return false;
  }
  peer->ring[peer->write] = id;
  peer->write = static_cast<uint8_t>((peer->write + 1) % RUDP_RING);
  // One more id would bring write round to read, and 255 waiting ids would look like none.
  if (Waiting(peer) == kRingWaitingMax) SendAck(peer);
  return true;
}

// Only the peer a packet went to, answering on the socket it left by, can
// acknowledge it: an acknowledgement from anyone else would cancel a
// delivery that never happened.
void Acknowledge(int32_t id, const char *address, int port, int socketId) {
  for (RUDP_PendingPacket *p = g_Pending.head; p != nullptr; p = p->next) {
    if (p->id == id && p->port == port && p->socketId == socketId && std::strcmp(p->address, address) == 0) {
      // Unlink first, since FreePending deletes the node without touching the list.
      g_Pending.Unlink(p);
      FreePending(p);
      return;
    }
  }
}

int Short(const char *address, int port) {
  DebugConsole.Output("RELY: short packet from %s:%d, discarding!\n", address, port);
  return -1;
}

} // namespace

int RUDP_SendRaw(int socketId, const char *host, int port, int bufferId, int length) {
  IBuffer *b = GetBuffer(bufferId);
  znSocket *socket = Network_SlotSocket(socketId);
  if (b == nullptr || socket == nullptr) return -1;
  if (length == -1) length = b->UsedSize();
  // A length beyond the buffer is cut to its size, so no bytes past its end are read.
  length = std::min(length, b->Size());
  if (length < 0) return -1;
  return socket->SendDatagram(host, port, b->Data(), length, false);
}

// The payload is copied, so the caller may reuse its buffer at once.
int RUDP_SendReliable(int socketId, const char *host, int port, int bufferId, int length) {
  IBuffer *source = GetBuffer(bufferId);
  if (source == nullptr || length < 0) return -1;
  length = std::min(length, source->Size());
  int32_t id;
  int buffer = NewPacket(RUDP_TYPE_RELIABLE, length, &id);
  if (buffer < 0) return -1;
  if (length > 0) std::memcpy(GetBuffer(buffer)->Data() + RUDP_RELIABLE_HEADER, source->Data(), length);
  SealPacket(buffer);
  int r = RUDP_SendRaw(socketId, host, port, buffer, RUDP_RELIABLE_HEADER + length);
  // Queued even when the send failed, so RUDP_Tick tries again later.
  AddPending(id, buffer, host, port, socketId);
  // Reports payload bytes: 112 sent gives 100. A send of 12 bytes or fewer, such as an empty
  // payload, gives -4.
  if (r > RUDP_RELIABLE_HEADER) return r - RUDP_RELIABLE_HEADER;
  return r >= 0 ? -4 : r;
}

int RUDP_Receive(int socketId, const uint8_t *datagram, int length, const char *address, int port) {
  if (length < RUDP_HEADER) return Short(address, port);
  // The length check above keeps this subtraction from going negative and the type word within the
  // datagram.
  if (Crc32_Buffer(datagram + 4, static_cast<size_t>(length - 4)) != netwire::ReadU32(datagram)) {
    DebugConsole.Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
    return -1;
  }
  const uint32_t type = netwire::ReadU32(datagram + 4);
  if (type == RUDP_TYPE_UNRELIABLE) return RUDP_HEADER;
  if (type != RUDP_TYPE_RELIABLE && type != RUDP_TYPE_ACK) {
    DebugConsole.Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
    return -1;
  }
  if (length < RUDP_RELIABLE_HEADER) return Short(address, port);
  const auto id = static_cast<int32_t>(netwire::ReadU32(datagram + 8));
  // The id is recorded before the payload is delivered, so a second call with the same packet
  // returns -1.
  const bool fresh = RecordId(address, port, socketId, id);
  if (type == RUDP_TYPE_RELIABLE) return fresh ? RUDP_RELIABLE_HEADER : -1;
  if (fresh) {
    // Leftover bytes short of a whole id are ignored: with length 22, ids are read at 12 and 16.
    for (int at = RUDP_RELIABLE_HEADER; at + 4 <= length; at += 4)
      Acknowledge(static_cast<int32_t>(netwire::ReadU32(datagram + at)), address, port, socketId);
  }
  return -1;
}

void RUDP_Tick() {
  for (RUDP_Peer *peer = g_Peers.head; peer != nullptr; peer = peer->next)
    if (SecondsSince(peer->lastAck) > g_AckSendTime) SendAck(peer);
  RUDP_PendingPacket *oldest = g_Pending.head;
  // Packets are stamped with the current time as they join the tail, so if the head is not due,
  // none behind it is. One packet at most is resent per call.
  if (oldest == nullptr || SecondsSince(oldest->sendTime) <= g_ResendTime) return;
  g_Pending.Unlink(oldest);
  if (BufferSerial(oldest->bufferId) != oldest->bufferSerial) {
    // Its bytes are gone (the buffer table was reset): it can never be resent.
    FreePending(oldest);
    return;
  }
  RUDP_SendRaw(oldest->socketId, oldest->host, oldest->port, oldest->bufferId, -1);
  oldest->sendTime = Network_Now();
  g_Pending.Append(oldest);
}

void RUDP_SetConfig(const char *key, const char *value) {
  if (key == nullptr || value == nullptr) return;
  const float v = static_cast<float>(std::strtod(value, nullptr));
  if (strcasecmp(key, "resend_time") == 0) {
    // Text without a number parses as 0 and is accepted, making packets due as soon as the clock
    // moves on. NaN fails the comparison and changes nothing.
    if (v <= kResendMax) g_ResendTime = v;
  } else if (strcasecmp(key, "ack_send_time") == 0) {
    if (v <= kAckMax) g_AckSendTime = v;
  }
}

float RUDP_ResendTime() { return g_ResendTime; }
float RUDP_AckSendTime() { return g_AckSendTime; }
int RUDP_PendingCount() { return g_Pending.count; }
int RUDP_PeerCount() { return g_Peers.count; }
// The id the next packet will take; asking does not use it up.
uint32_t RUDP_NextId() { return static_cast<uint32_t>(g_NextReliableId); }

// Pending packets go without a last send, and their buffers are deleted where the serial still
// matches.
void RUDP_Reset() {
  while (RUDP_PendingPacket *p = g_Pending.head) {
    g_Pending.Unlink(p);
    FreePending(p);
  }
  while (RUDP_Peer *peer = g_Peers.head) {
    g_Peers.Unlink(peer);
    FreeString(peer->address);
    delete peer;
  }
  g_NextReliableId = 1;
  g_ResendTime = kResendDefault;
  g_AckSendTime = kAckDefault;
}
