// The one user of the integer Ogg Vorbis decoder's header.
#include "Files/Sound/Audio_OggDecoder.h"

#include <tremor/ivorbisfile.h>

#include <new>

// Wraps one Ogg Vorbis stream of the integer decoder together with a flag saying whether that
// stream is open. Both open calls first close what was open, and set the flag only when the
// decoder answers 0. Each query, read and seek tests the flag through OggDecoder_IsOpen, so a null
// or closed decoder gets an error code, or false, without reaching the library. Closing clears the
// flag, which makes a second close harmless.
struct OggDecoder {
  OggVorbis_File file;
  bool open = false;
};

OggDecoder *OggDecoder_Create() { return new (std::nothrow) OggDecoder(); }

void OggDecoder_Destroy(OggDecoder *decoder) {
  if (decoder == nullptr) return;
  OggDecoder_Close(decoder);
  delete decoder;
}

int OggDecoder_OpenFile(OggDecoder *decoder, FILE *file) {
  OggDecoder_Close(decoder);
  int r = ov_open(file, &decoder->file, nullptr, 0);
  // A failed open leaves the flag false, so a later close skips ov_clear, and a FILE passed in
  // stays with the caller.
  decoder->open = r == 0;
  return r;
}

int OggDecoder_OpenCallbacks(OggDecoder *decoder, void *context, const OggReadCallbacks &callbacks) {
  OggDecoder_Close(decoder);
  ov_callbacks c;
  c.read_func = callbacks.read;
  c.seek_func = callbacks.seek;
  c.close_func = callbacks.close;
  c.tell_func = callbacks.tell;
  int r = ov_open_callbacks(context, &decoder->file, nullptr, 0, c);
  decoder->open = r == 0;
  return r;
}

bool OggDecoder_IsOpen(const OggDecoder *decoder) { return decoder != nullptr && decoder->open; }

bool OggDecoder_Info(OggDecoder *decoder, int *channels, int *rate) {
  if (!OggDecoder_IsOpen(decoder)) return false;
  vorbis_info *info = ov_info(&decoder->file, -1);
  if (info == nullptr) return false;
  *channels = info->channels;
  *rate = static_cast<int>(info->rate);
  return true;
}

int64_t OggDecoder_PcmTotal(OggDecoder *decoder) {
  return OggDecoder_IsOpen(decoder) ? ov_pcm_total(&decoder->file, -1) : OGG_DECODER_EINVAL;
}

long OggDecoder_Read(OggDecoder *decoder, char *buffer, int length) {
  if (!OggDecoder_IsOpen(decoder)) return OV_EINVAL;
  // ov_read stores the number of the current link here. It is dropped, so a caller learns of a
  // format change through OggDecoder_Info.
  int bitstream = 0;
  return ov_read(&decoder->file, buffer, length, &bitstream);
}

int OggDecoder_RawSeek(OggDecoder *decoder, int64_t byte) {
  return OggDecoder_IsOpen(decoder) ? ov_raw_seek(&decoder->file, byte) : OV_EINVAL;
}

int OggDecoder_PcmSeek(OggDecoder *decoder, int64_t frame) {
  return OggDecoder_IsOpen(decoder) ? ov_pcm_seek(&decoder->file, frame) : OV_EINVAL;
}

int OggDecoder_TimeSeek(OggDecoder *decoder, int64_t milliseconds) {
  return OggDecoder_IsOpen(decoder) ? ov_time_seek(&decoder->file, milliseconds) : OV_EINVAL;
}

int64_t OggDecoder_PcmTell(OggDecoder *decoder) {
  return OggDecoder_IsOpen(decoder) ? ov_pcm_tell(&decoder->file) : OV_EINVAL;
}

void OggDecoder_Close(OggDecoder *decoder) {
  if (decoder == nullptr || !decoder->open) return;
  ov_clear(&decoder->file);
  decoder->open = false;
}
