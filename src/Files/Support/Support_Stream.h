// CMemoryStream: the growable little-endian byte stream of every loader and
// serialiser. There is no separate length: writers leave the position after
// the last byte written, readers stop at the size. Every count, length and
// offset read from stream data is checked against the size, so a damaged
// stream fails its read instead of reading or allocating past its bytes.
#pragma once

#include <cstdint>

class CMemoryStream {
public:
  explicit CMemoryStream(int initialSize = 0);
  ~CMemoryStream();
  CMemoryStream(const CMemoryStream &) = delete;
  CMemoryStream &operator=(const CMemoryStream &) = delete;

  void FreeData();

  uint8_t *GetData() const { return data; }
  int GetSize() const { return size; }
  int GetPosition() const { return position; }
  void SetPosition(int p) { position = p; }
  bool IsBorrowed() const { return borrowed; }

  int WriteBytes(const void *src, int n);
  int Write(const void *src, int n) { return WriteBytes(src, n); }
  int Reserve(int n);
  int ReadBytes(void *dst, int n);
  int Read(void *dst, int n) { return ReadBytes(dst, n); }
  int Seek(int offset, int origin);
  int64_t CopyFrom(CMemoryStream *source, int count, bool borrow);
  int64_t CopyFromStream(CMemoryStream *source, int count) { return CopyFrom(source, count, false); }

  void WriteInt32(int32_t v);
  void WriteInt64(int64_t v);
  void WriteReal(double v);
  void WriteBool(bool b) { WriteInt32(b ? 1 : 0); }
  void WriteString(const char *text);
  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadReal();
  bool ReadBool() { return ReadInt32() != 0; }
  // A count of 0 gives null; a count that the stream cannot hold fails (null).
  void ReadString(char **out);
  char *ReadStringAlloc();
  // Always a new stream (the caller deletes it); empty for a bad count.
  CMemoryStream *ReadSubStream();
  void SkipBlock();

  // Replaces the contents with a copy of the bytes past skip (none: empty);
  // the position stays. The file layer reads whole files into streams so
  // (Stream_LoadFromFile).
  void AssignBytes(const uint8_t *bytes, int length, int skip);
  // The bytes written: those before the position, within the size.
  int WrittenCount() const;
  void ToHex(char **out);
  void FromHex(const char *text);

private:
  bool Grow(int n);
  void Detach();
  bool CanRead(int width) const;

  bool borrowed;
  int32_t size;
  int32_t position;
  uint8_t *data;
};

void DeleteStream(CMemoryStream *stream);

// Checked reads for loaders of outside data: false, with nothing read, when
// the stream does not hold the whole field (the plain reads give 0 then).
inline bool StreamReadInt32(CMemoryStream *stream, int32_t *out) {
  if (stream->GetPosition() < 0 || stream->GetSize() - stream->GetPosition() < 4) return false;
  *out = stream->ReadInt32();
  return true;
}
// A length-prefixed string (null for length 0) whose bytes are all there.
inline bool StreamReadText(CMemoryStream *stream, char **out) {
  int at = stream->GetPosition(), left = stream->GetSize() - at;
  if (at < 0 || left < 4) return false;
  const uint8_t *p = stream->GetData() + at;
  int32_t count = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
  if (count < 0 || count > left - 4) return false;
  *out = stream->ReadStringAlloc();
  return true;
}

// Compressed blocks: an int32 length L followed by L bytes holding a zlib stream.
void WriteCompressedStream(CMemoryStream *dest, CMemoryStream *source);
CMemoryStream *ZDecompressStream(CMemoryStream *source);
int DeflateStream(CMemoryStream *source, CMemoryStream *dest, int level);
int InflateStream(CMemoryStream *source, CMemoryStream *dest);

// Scrambled stream data (old script sources, files inside extension
// packages) uses a scheme this runtime does not know: the range is refused
// with a console message and the result is false.
bool StreamDescramble(CMemoryStream *stream, int offset, int count);
