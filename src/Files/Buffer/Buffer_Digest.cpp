// MD5 and SHA-1 digests of buffer ranges, as hexadecimal text.
#include "Files/Base/Checksum.h"
#include "Files/Buffer/IBuffer.h"
#include "Platform/MemoryManager.h"

namespace {

// Digests a buffer range in four steps shared by both methods: ClampRange adjusts the range,
// FeedRange passes its bytes to the hash, the hash is finished, and its text goes into a new
// zero-filled block. The caller gets that block through out and has to release it or pass it on.
constexpr const char *kModule = "Files/Buffer/Buffer_Digest";

// The range to digest: in a wrap buffer it may pass the end and go on at 0;
// otherwise it is kept inside the buffer.
void ClampRange(const IBuffer &b, int *offset, int *count) {
  if (*count < 0) *count = b.size;
  // A wrap buffer keeps a count above its size, so bytes can be digested more than once. Offset -3
  // in 10 bytes becomes 7.
  if (b.kind == buffer_wrap) {
    if (b.size <= 0) {
      *offset = 0;
      *count = 0;
      return;
    }
    *offset %= b.size;
    if (*offset < 0) *offset += b.size;
    return;
  }
  if (*offset > b.size - 1) *offset = b.size - 1;
  if (*offset < 0) *offset = 0;
  if (*count > b.size - *offset) *count = b.size - *offset;
  if (*count < 0) *count = 0;
}

template <typename Feed> void FeedRange(const IBuffer &b, int offset, int count, Feed feed) {
  int at = offset;
  int64_t left = count;
  // From offset 7 of 10, five bytes are fed as 3 from 7, then 2 from 0.
  while (left > 0) {
    int64_t piece = b.size - at < left ? b.size - at : left;
    feed(b.data + at, static_cast<size_t>(piece));
    left -= piece;
    at = 0;
  }
}

char *NewText(size_t length) {
  return static_cast<char *>(MemoryManager_Alloc(length + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
}

} // namespace

void IBuffer::MD5(char **out, int offset, int count) {
  // An empty buffer leaves *out untouched; SHA1 instead digests zero bytes.
  if (out == nullptr || size == 0) return;
  ClampRange(*this, &offset, &count);
  MD5Context context;
  MD5_Init(&context);
  FeedRange(*this, offset, count, [&context](const uint8_t *p, size_t n) { MD5_Update(&context, p, n); });
  MD5_Final(&context);
  char *text = NewText(32);
  MD5_DigestText(&context, text);
  *out = text;
}

void IBuffer::SHA1(char **out, int offset, int count) {
  if (out == nullptr) return;
  ClampRange(*this, &offset, &count);
  SHA1Context context;
  SHA1_Reset(&context);
  FeedRange(*this, offset, count, [&context](const uint8_t *p, size_t n) { SHA1_Input(&context, p, n); });
  SHA1_Result(&context);
  char *text = NewText(40);
  SHA1_DigestText(&context, text);
  *out = text;
}
