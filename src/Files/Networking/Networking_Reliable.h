// Reliable UDP over the sockets of the table: every datagram of a reliable
// socket carries {u32 CRC-32 of the bytes after the first four, u32 type};
// type 0 is unreliable, type 1 reliable {u32 id, payload}, type 2 an
// acknowledgement {u32 id, acknowledged ids}. Reliable and acknowledgement
// packets stay pending and are resent until acknowledged; received ids are
// kept per peer to drop repeats and acknowledged in batches. Main thread only.
#pragma once

#include <cstdint>

constexpr int RUDP_TYPE_UNRELIABLE = 0;
constexpr int RUDP_TYPE_RELIABLE = 1;
constexpr int RUDP_TYPE_ACK = 2;
constexpr int RUDP_HEADER = 8;           // CRC and type
constexpr int RUDP_RELIABLE_HEADER = 12; // and the id
constexpr int RUDP_RING = 255;

// Sends `length` bytes from the start of the buffer as one reliable packet:
// the payload bytes sent, or a negative code.
int RUDP_SendReliable(int socketId, const char *host, int port, int bufferId, int length);
// Where the payload of a received datagram starts, or -1 when there is
// nothing to deliver (a repeat, an acknowledgement, a bad or short packet).
int RUDP_Receive(int socketId, const uint8_t *datagram, int length, const char *address, int port);
// The acknowledgement and resend timers, once per step.
void RUDP_Tick();
// "resend_time" (at most 30 seconds) or "ack_send_time" (at most 10), any
// letter case; other keys and values above the limits change nothing.
void RUDP_SetConfig(const char *key, const char *value);
// One unframed datagram of the buffer's bytes (its used size for -1) through
// the socket's raw UDP send path.
int RUDP_SendRaw(int socketId, const char *host, int port, int bufferId, int length);

// The state, for the manager's shutdown and for tests.
float RUDP_ResendTime();
float RUDP_AckSendTime();
int RUDP_PendingCount();
int RUDP_PeerCount();
uint32_t RUDP_NextId();
// Forgets every peer and pending packet, restores the settings and the id
// counter (the end of a run).
void RUDP_Reset();
