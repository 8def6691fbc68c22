// The Ogg Vorbis decoder behind one narrow interface: the integer decoder's
// vorbisfile calls, over a FILE or over four read callbacks. Only the .cpp
// includes the decoder's header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct OggDecoder;

// The decoder's "invalid argument" answer (a length query of a bad stream).
constexpr int64_t OGG_DECODER_EINVAL = -131;

struct OggReadCallbacks {
  size_t (*read)(void *destination, size_t size, size_t count, void *context);
  int (*seek)(void *context, int64_t offset, int origin);
  int (*close)(void *context);
  long (*tell)(void *context);
};

OggDecoder *OggDecoder_Create();
void OggDecoder_Destroy(OggDecoder *decoder); // closes it first
// 0 on success, else the decoder's code. On success the decoder owns the FILE.
int OggDecoder_OpenFile(OggDecoder *decoder, FILE *file);
int OggDecoder_OpenCallbacks(OggDecoder *decoder, void *context, const OggReadCallbacks &callbacks);
bool OggDecoder_IsOpen(const OggDecoder *decoder);
// The current link's channel count and sample rate; false when not open.
bool OggDecoder_Info(OggDecoder *decoder, int *channels, int *rate);
int64_t OggDecoder_PcmTotal(OggDecoder *decoder); // frames of the whole stream
// 16-bit host-order interleaved samples: bytes written, 0 at the end, < 0 on error.
long OggDecoder_Read(OggDecoder *decoder, char *buffer, int length);
int OggDecoder_RawSeek(OggDecoder *decoder, int64_t byte);
int OggDecoder_PcmSeek(OggDecoder *decoder, int64_t frame);
int OggDecoder_TimeSeek(OggDecoder *decoder, int64_t milliseconds);
int64_t OggDecoder_PcmTell(OggDecoder *decoder);
void OggDecoder_Close(OggDecoder *decoder); // also closes the FILE of a file decoder
