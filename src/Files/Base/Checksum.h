// CRC-32 (the hash of ds_map keys and the reliable-UDP checksum), SHA-1 and MD5.
//
// The CRC is the reflected 0xEDB88320 register started at 0xFFFFFFFF and
// returned WITHOUT the final inversion: every result is the bitwise complement
// of the usual CRC-32 of the same bytes. Map buckets and packets of peers
// depend on this exact value.
#pragma once

#include <cstddef>
#include <cstdint>

void Crc32_InitTable();
bool Crc32_CheckTable();
uint32_t Crc32_Update(const void *bytes, size_t count, uint32_t crc);
uint32_t Crc32_Buffer(const void *bytes, size_t count);
uint32_t Crc32_UpdateString(const char *text, uint32_t crc);
uint32_t Crc32_String(const char *text);
// -1 (0xFFFFFFFF) for a null string, as for the empty string.
int32_t Crc32_StringOrNull(const char *text);

// SHA-1 (FIPS 180-1), in the RFC 3174 layout. The digest is the five state
// words; its text form is "%08x" per word.
struct SHA1Context {
  uint32_t intermediateHash[5];
  uint32_t lengthLow; // message length in bits
  uint32_t lengthHigh;
  int32_t messageBlockIndex;
  uint8_t messageBlock[64];
  bool computed;
  bool corrupted;
};

void SHA1_Reset(SHA1Context *context);
void SHA1_Input(SHA1Context *context, const void *bytes, size_t count);
// False for a corrupted context; pads and finishes the digest once.
bool SHA1_Result(SHA1Context *context);
// The finished digest as 40 lower-case hexadecimal digits and a NUL.
void SHA1_DigestText(const SHA1Context *context, char out[41]);
void SHA1_ProcessMessageBlock(SHA1Context *context);
void SHA1_PadMessage(SHA1Context *context);

// MD5 (RFC 1321). MD5_Final leaves the 16-byte digest in the context; its text
// form is "%02x" per byte.
struct MD5Context {
  uint32_t bitCount[2]; // low word first
  uint32_t state[4];
  uint8_t input[64];
  uint8_t digest[16];
};

void MD5_Init(MD5Context *context);
void MD5_Update(MD5Context *context, const void *bytes, size_t count);
void MD5_Transform(uint32_t state[4], const uint32_t block[16]);
void MD5_Final(MD5Context *context);
// The finished digest as 32 lower-case hexadecimal digits and a NUL.
void MD5_DigestText(const MD5Context *context, char out[33]);
