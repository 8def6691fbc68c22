/*
 * Computes CRC-32, SHA-1 and MD5 over memory. The CRC works from tables built at compile time and
 * passes its register from call to call. The two hashes each keep a context: initialise it, feed
 * bytes in pieces of any size, finish it, then read the digest or print it as hex. Both collect
 * input in a 64-byte block and transform it whenever it is full, with padding and the bit length
 * closing the last one.
 */
#include "Files/Base/Checksum.h"

#include <cstdio>
#include <cstring>

namespace {

// The CRC-32 polynomial with its bits reversed, which is why the register shifts right throughout.
constexpr uint32_t CRC_POLYNOMIAL = 0xEDB88320u;

// Runs one byte through the register bit by bit. For 128, seven shifts bring the set bit to the
// bottom and the eighth replaces it by the polynomial, so the entry is 0xEDB88320.
constexpr uint32_t CrcEntry(uint32_t i) {
  uint32_t c = i;
  for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ CRC_POLYNOMIAL : c >> 1;
  return c;
}

// Eight tables: entry[0] is the byte-at-a-time table, entry[k] the same
// byte k places further from the register's end, so that eight bytes (or
// four) are taken in one step with the same result as one at a time.
struct CrcTable {
  uint32_t entry[8][256];
};

constexpr void FillCrcTable(CrcTable &t) {
  for (uint32_t i = 0; i < 256; ++i) t.entry[0][i] = CrcEntry(i);
  // Each table is the one before it advanced by a further zero byte. Table 0 must therefore be
  // complete before this loop starts.
  for (int k = 1; k < 8; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t c = t.entry[k - 1][i];
      t.entry[k][i] = (c >> 8) ^ t.entry[0][c & 0xFF];
    }
  }
}

constexpr CrcTable BuildCrcTable() {
  CrcTable t{};
  FillCrcTable(t);
  return t;
}

// Built at compile time as well, so a CRC taken before start-up (by a static
// initialiser, say) is already right; Crc32_InitTable rebuilds it all the same.
CrcTable g_CrcTable = BuildCrcTable();

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t CrcByte(uint32_t crc, uint8_t byte) { return (crc >> 8) ^ g_CrcTable.entry[0][(byte ^ crc) & 0xFF]; }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The word steps below expect the first byte in memory to be the lowest of the word. On other byte
// orders they are left out, and Crc32_Update takes single bytes with the same result.
#define QF_CRC_SLICED 1

// Four bytes, the first in the low byte of `word`.
inline uint32_t CrcWord4(uint32_t crc, uint32_t word) {
  // The first byte still has three more to pass through, so it uses table 3; the last has none and
  // uses table 0.
  const uint32_t x = crc ^ word;
  const auto &t = g_CrcTable.entry;
  return t[3][x & 0xFF] ^ t[2][(x >> 8) & 0xFF] ^ t[1][(x >> 16) & 0xFF] ^ t[0][x >> 24];
}

// Eight bytes, the first in the low byte of `word`.
inline uint32_t CrcWord8(uint32_t crc, uint64_t word) {
  // The register is only four bytes wide, so it mixes with the first four bytes alone; the other
  // four are looked up as they are.
  const uint32_t x = crc ^ static_cast<uint32_t>(word);
  const uint32_t y = static_cast<uint32_t>(word >> 32);
  const auto &t = g_CrcTable.entry;
  return t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][x >> 24] ^ t[3][y & 0xFF] ^
         t[2][(y >> 8) & 0xFF] ^ t[1][(y >> 16) & 0xFF] ^ t[0][y >> 24];
}

// Copying through memcpy allows an address of any alignment, which a cast to a wider pointer would
// not.
inline uint64_t Load8(const uint8_t *p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline uint32_t Load4(const uint8_t *p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}
#endif

} // namespace

void Crc32_InitTable() { FillCrcTable(g_CrcTable); }

// Compares the live table with freshly computed values, so it notices entries changed since
// start-up. It repairs nothing; Crc32_InitTable does that.
bool Crc32_CheckTable() {
  const CrcTable expected = BuildCrcTable();
  for (uint32_t i = 0; i < 256; ++i) {
    if (g_CrcTable.entry[0][i] != CrcEntry(i)) return false;
    for (int k = 1; k < 8; ++k) {
      if (g_CrcTable.entry[k][i] != expected.entry[k][i]) return false;
    }
  }
  return true;
}

// Continues from crc and returns the raw register, so a result can be passed in again for the next
// piece. There is no final inversion: from 0xFFFFFFFF, "123456789" gives 0x340BC6D9, the
// complement of the usual 0xCBF43926.
uint32_t Crc32_Update(const void *bytes, size_t count, uint32_t crc) {
  const auto *p = static_cast<const uint8_t *>(bytes);
#if defined(QF_CRC_SLICED)
  // Thirteen bytes go as one step of eight, one of four and one single byte.
  for (; count >= 8; count -= 8, p += 8) crc = CrcWord8(crc, Load8(p));
  if (count >= 4) {
    crc = CrcWord4(crc, Load4(p));
    count -= 4;
    p += 4;
  }
#endif
  for (size_t i = 0; i < count; ++i) crc = CrcByte(crc, p[i]);
  return crc;
}

uint32_t Crc32_Buffer(const void *bytes, size_t count) { return Crc32_Update(bytes, count, 0xFFFFFFFFu); }

// The C library finds the end a word at a time within the string's own
// bytes; the sliced loop then takes them.
uint32_t Crc32_UpdateString(const char *text, uint32_t crc) { return Crc32_Update(text, std::strlen(text), crc); }

uint32_t Crc32_String(const char *text) { return Crc32_UpdateString(text, 0xFFFFFFFFu); }

int32_t Crc32_StringOrNull(const char *text) {
  // Null gives -1, the same as an empty string, whose CRC is the untouched starting value.
  return static_cast<int32_t>(text == nullptr ? 0xFFFFFFFFu : Crc32_String(text));
}

// ---- SHA-1 ----

void SHA1_Reset(SHA1Context *context) {
  context->lengthLow = 0;
  context->lengthHigh = 0;
  context->messageBlockIndex = 0;
  context->intermediateHash[0] = 0x67452301u;
  context->intermediateHash[1] = 0xEFCDAB89u;
  context->intermediateHash[2] = 0x98BADCFEu;
  context->intermediateHash[3] = 0x10325476u;
  context->intermediateHash[4] = 0xC3D2E1F0u;
  context->computed = false;
  context->corrupted = false;
}

// May be called any number of times before SHA1_Result. Bytes added after it mark the context as
// corrupted, and it stays so until SHA1_Reset; an empty input is ignored even then.
void SHA1_Input(SHA1Context *context, const void *bytes, size_t count) {
  if (count == 0) return;
  if (context->computed || context->corrupted) {
    context->corrupted = true;
    return;
  }
  const auto *p = static_cast<const uint8_t *>(bytes);
  for (size_t i = 0; i < count && !context->corrupted; ++i) {
    context->messageBlock[context->messageBlockIndex++] = p[i];
    context->lengthLow += 8;
    // The length counts bits in two 32-bit halves. It grows by 8 and so lands exactly on 0 when
    // the low half overflows, after 2^29 bytes; that is the moment to carry.
    if (context->lengthLow == 0) {
      context->lengthHigh++;
      if (context->lengthHigh == 0) context->corrupted = true; // message too long
    }
    if (context->messageBlockIndex == 64) SHA1_ProcessMessageBlock(context);
  }
}

// Mixes the full block into the five hash words and sets the block index back to 0, on which
// SHA1_Input and SHA1_PadMessage rely.
void SHA1_ProcessMessageBlock(SHA1Context *context) {
  static const uint32_t K[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    const uint8_t *b = &context->messageBlock[t * 4];
    // SHA-1 reads its words with the highest byte first, whatever the byte order of the machine.
    w[t] = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           static_cast<uint32_t>(b[3]);
  }
  // The 16 message words are stretched to 80, each made from four earlier ones.
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = context->intermediateHash[0], b = context->intermediateHash[1], c = context->intermediateHash[2],
           d = context->intermediateHash[3], e = context->intermediateHash[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f;
    if (t < 20) {
      f = (b & c) | (~b & d);
    } else if (t < 40) {
      f = b ^ c ^ d;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
    } else {
      f = b ^ c ^ d;
    }
    // The constant changes every 20 rounds: round 45 uses K[2]. Unsigned overflow is intended, as
    // the sums are taken modulo 2^32.
    uint32_t temp = Rotl(a, 5) + f + e + w[t] + K[t / 20];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  // The result is added to the old hash, not stored over it, so each block depends on all those
  // before it.
  context->intermediateHash[0] += a;
  context->intermediateHash[1] += b;
  context->intermediateHash[2] += c;
  context->intermediateHash[3] += d;
  context->intermediateHash[4] += e;
  context->messageBlockIndex = 0;
}

void SHA1_PadMessage(SHA1Context *context) {
  // Room for the 8-byte length must remain after the 0x80, else one more block.
  if (context->messageBlockIndex > 55) {
    // At index 56 the 0x80 and zeros fill this block, and the length goes into a second one that
    // is otherwise zero.
    context->messageBlock[context->messageBlockIndex++] = 0x80;
    while (context->messageBlockIndex < 64) context->messageBlock[context->messageBlockIndex++] = 0;
    SHA1_ProcessMessageBlock(context);
    while (context->messageBlockIndex < 56) context->messageBlock[context->messageBlockIndex++] = 0;
  } else {
    context->messageBlock[context->messageBlockIndex++] = 0x80;
    while (context->messageBlockIndex < 56) context->messageBlock[context->messageBlockIndex++] = 0;
  }
  // The length was counted by SHA1_Input only. Padding is written straight into the block, so
  // these halves still describe the message alone.
  uint32_t high = context->lengthHigh, low = context->lengthLow;
  for (int i = 0; i < 4; ++i) {
    context->messageBlock[56 + i] = static_cast<uint8_t>(high >> (24 - 8 * i));
    context->messageBlock[60 + i] = static_cast<uint8_t>(low >> (24 - 8 * i));
  }
  SHA1_ProcessMessageBlock(context);
}

bool SHA1_Result(SHA1Context *context) {
  if (context->corrupted) return false;
  // Padding a second time would change the hash, so later calls only report success.
  if (!context->computed) {
    SHA1_PadMessage(context);
    std::memset(context->messageBlock, 0, sizeof context->messageBlock); // the message may be sensitive
    context->lengthLow = 0;
    context->lengthHigh = 0;
    context->computed = true;
  }
  return true;
}

// ---- MD5 ----

namespace {

const uint32_t MD5_SINE[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu, 0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
};

// One row for each group of 16 rounds; within a row the four shifts repeat.
const int MD5_SHIFT[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void Md5Block(MD5Context *context) {
  uint32_t block[16];
  for (int i = 0; i < 16; ++i) {
    const uint8_t *b = &context->input[i * 4];
    // MD5 takes the lowest byte first, the opposite of SHA-1 above.
    block[i] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
  }
  MD5_Transform(context->state, block);
}

} // namespace

void MD5_Init(MD5Context *context) {
  context->bitCount[0] = context->bitCount[1] = 0;
  context->state[0] = 0x67452301u;
  context->state[1] = 0xefcdab89u;
  context->state[2] = 0x98badcfeu;
  context->state[3] = 0x10325476u;
}

// Runs 64 rounds on a copy of the state and adds the outcome to it. It needs words already put
// together from the bytes, which Md5Block does.
void MD5_Transform(uint32_t state[4], const uint32_t block[16]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Each group of 16 rounds has its own mixing function and its own order of reading the block.
    // Round 17 takes word (5 * 17 + 1) & 15 = 6.
    switch (i / 16) {
    case 0:
      f = (b & c) | (~b & d);
      g = i;
      break;
    case 1:
      f = (b & d) | (c & ~d);
      g = (5 * i + 1) & 15;
      break;
    case 2:
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
      break;
    default:
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
      break;
    }
    uint32_t rotated = Rotl(a + f + MD5_SINE[i] + block[g], MD5_SHIFT[i / 16][i & 3]);
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5_Update(MD5Context *context, const void *bytes, size_t count) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  // The fill level of the input block is not stored but derived from the bit count, so it must be
  // read before the count is raised.
  uint32_t used = (context->bitCount[0] >> 3) & 0x3F;
  // Both halves are joined to 64 bits so that the carry from the low half comes by itself.
  uint64_t bits = (static_cast<uint64_t>(context->bitCount[1]) << 32 | context->bitCount[0]) +
                  (static_cast<uint64_t>(count) << 3);
  context->bitCount[0] = static_cast<uint32_t>(bits);
  context->bitCount[1] = static_cast<uint32_t>(bits >> 32);
  for (size_t i = 0; i < count; ++i) {
    context->input[used++] = p[i];
    if (used == 64) {
      Md5Block(context);
      used = 0;
    }
  }
}

void MD5_Final(MD5Context *context) {
  // The length is saved before padding, since MD5_Update counts the padding bytes too.
  uint8_t length[8];
  for (int i = 0; i < 4; ++i) {
    length[i] = static_cast<uint8_t>(context->bitCount[0] >> (8 * i));
    length[4 + i] = static_cast<uint8_t>(context->bitCount[1] >> (8 * i));
  }
  uint32_t used = (context->bitCount[0] >> 3) & 0x3F;
  // Pads to 56 bytes modulo 64, by at least one byte for the 0x80. With 55 bytes used that is 1;
  // with 56 it is 64, the whole array.
  size_t padLength = used < 56 ? 56 - used : 120 - used;
  uint8_t padding[64] = {0x80};
  MD5_Update(context, padding, padLength);
  // These eight bytes complete the block exactly, so the last transform runs inside this call and
  // the state is final below.
  MD5_Update(context, length, 8);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) context->digest[4 * i + j] = static_cast<uint8_t>(context->state[i] >> (8 * j));
  }
}

void MD5_DigestText(const MD5Context *context, char out[33]) {
  // Each call writes two digits and a NUL, which the next one overwrites; the last NUL lands at
  // out[32]. MD5_Final must have filled the digest.
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", context->digest[i]);
}

void SHA1_DigestText(const SHA1Context *context, char out[41]) {
  // The hash words are printed as numbers, highest digit first, which gives the usual byte order
  // of a SHA-1 digest. SHA1_Result has to come first, or the last block is missing.
  for (int i = 0; i < 5; ++i) std::snprintf(out + 8 * i, 9, "%08x", context->intermediateHash[i]);
}
