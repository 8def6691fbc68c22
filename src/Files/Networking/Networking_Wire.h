// What travels on the wire: the frame and debugger headers, the connect
// greeting, login, confirmation and refusal, and the limits every reader
// applies to lengths a peer announces. All words are 32-bit little-endian.
#pragma once

#include <cstdint>
#include <cstring>

namespace netwire {

constexpr uint32_t kFrameMagic = 0xDEADC0DEu;
constexpr uint32_t kFrameHeaderSize = 12;
constexpr uint32_t kDebugMagic = 0xBE11C0DEu;
constexpr uint32_t kDebugHeaderSize = 44;

// The largest message a reader gathers: a header announcing more is no
// header, and unframed data is handed on in chunks of at most this size.
constexpr int kMessageCap = 16 * 1024 * 1024;

// The handshake. Client and server of this runtime share these four words.
constexpr char kGreeting[] = "QF:Vandle-Connect"; // sent with its NUL
constexpr int kGreetingSize = sizeof kGreeting;   // 18
constexpr char kRefusal[] = "QF:BYE";             // sent without its NUL
constexpr int kRefusalSize = sizeof kRefusal - 1; // 6
constexpr uint32_t kLoginWord1 = 0x4C464751u;     // "QGFL"
constexpr uint32_t kLoginWord2 = 0x4E49474Cu;     // "LGIN"
constexpr uint32_t kLoginSize = 16;
constexpr uint32_t kLoginWord4 = 0;             // examined by nobody
constexpr uint32_t kConfirmWord1 = 0x4B4F4651u; // "QFOK"
constexpr uint32_t kConfirmWord2 = 0x4D524946u; // "FIRM"
constexpr uint32_t kConfirmSize = 12;

inline uint32_t ReadU32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void WriteU32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// True when at least 8 bytes are there and they are the two words.
inline bool BeginsWith(const uint8_t *data, int64_t length, uint32_t word1, uint32_t word2) {
  return length >= 8 && ReadU32(data) == word1 && ReadU32(data + 4) == word2;
}
inline bool IsFrameHeader(const uint8_t *data, int64_t length) {
  return BeginsWith(data, length, kFrameMagic, kFrameHeaderSize) && length >= kFrameHeaderSize;
}
inline bool IsDebugHeader(const uint8_t *data, int64_t length) {
  return BeginsWith(data, length, kDebugMagic, kDebugHeaderSize);
}

// The whole length (header included) that a 12-byte header announces: a
// frame's payload plus 12, a debugger packet's total; -1 when the bytes are
// no header or the length lies outside [header size, cap].
inline int64_t AnnouncedLength(const uint8_t header[12]) {
  int64_t total = -1, least = 0;
  if (BeginsWith(header, 12, kFrameMagic, kFrameHeaderSize)) {
    total = static_cast<int64_t>(ReadU32(header + 8)) + kFrameHeaderSize;
    least = kFrameHeaderSize;
  } else if (BeginsWith(header, 12, kDebugMagic, kDebugHeaderSize)) {
    total = ReadU32(header + 8);
    least = kDebugHeaderSize;
  }
  if (total < least || total > kMessageCap) return -1;
  return total;
}

// A debugger connection's header: its packet's whole length, -1 for bytes
// that are no debugger header, kRefusedLength for a length outside
// [kDebugPacketMin, kDebugPacketMax], which closes the connection.
constexpr int kDebugPacketMin = 16;
constexpr int kDebugPacketMax = 1024 * 1024;
constexpr int64_t kRefusedLength = -2;
inline int64_t DebuggerPacketLength(const uint8_t header[12]) {
  if (!BeginsWith(header, 12, kDebugMagic, kDebugHeaderSize)) return -1;
  const int64_t total = ReadU32(header + 8);
  return total < kDebugPacketMin || total > kDebugPacketMax ? kRefusedLength : total;
}

inline void WriteFrameHeader(uint8_t out[12], uint32_t payloadLength) {
  WriteU32(out, kFrameMagic);
  WriteU32(out + 4, kFrameHeaderSize);
  WriteU32(out + 8, payloadLength);
}
inline void WriteLogin(uint8_t out[16]) {
  WriteU32(out, kLoginWord1);
  WriteU32(out + 4, kLoginWord2);
  WriteU32(out + 8, kLoginSize);
  WriteU32(out + 12, kLoginWord4);
}
inline void WriteConfirmation(uint8_t out[12]) {
  WriteU32(out, kConfirmWord1);
  WriteU32(out + 4, kConfirmWord2);
  WriteU32(out + 8, kConfirmSize);
}
inline bool IsLogin(const uint8_t *data, int64_t length) {
  return length >= 12 && BeginsWith(data, length, kLoginWord1, kLoginWord2) && ReadU32(data + 8) == kLoginSize;
}
inline bool IsConfirmation(const uint8_t *data, int64_t length) {
  return length >= 12 && BeginsWith(data, length, kConfirmWord1, kConfirmWord2) && ReadU32(data + 8) == kConfirmSize;
}
inline bool IsGreeting(const uint8_t *data, int64_t length) {
  return length == kGreetingSize && std::memcmp(data, kGreeting, kGreetingSize) == 0;
}

} // namespace netwire
