// qfoggenc: writes an Ogg Vorbis file of a generated tone, for the tests.
//
//   qfoggenc <output> <channels> <rate> <frames> [cut-at cut-bytes]
//
// Channel c carries a sine of 440·(c+1) Hz at half scale. With cut-at and
// cut-bytes that many bytes are cut out of the written file from that offset
// on: a truncated stream whose last page still tells the full length.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Header and body are separate buffers, and both must be written in full to succeed. The page
// points into memory owned by the stream, so it is written at once rather than kept.
bool WritePage(FILE *out, const ogg_page &page) {
  return std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out) ==
             static_cast<size_t>(page.header_len) &&
         std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out) == static_cast<size_t>(page.body_len);
}

// Runs generated samples through the Vorbis encoder and the Ogg packer into a file the caller
// opened and still has to close. A failed write clears ok, which stops every loop but still
// reaches the cleanup at the end.
bool Encode(FILE *out, int channels, long rate, long frames) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) return false;
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  // The serial number only has to be unique among the streams of one file; with a single stream, a
  // constant does.
  ogg_stream_init(&stream, 1);
  ogg_page page;
  ogg_packet packet;
  bool ok = true;

  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  // The three headers go in this order, and the flush after them forces out a partly filled page.
  // Audio thus starts on a fresh page, as Ogg Vorbis requires.
  ogg_stream_packetin(&stream, &headerCode);
  while (ok && ogg_stream_flush(&stream, &page) != 0) ok = WritePage(out, page);

  const long chunk = 1024;
  long done = 0;
  bool eos = false;
  while (ok && !eos) {
    // For 2500 frames n is 1024, 1024, 452 and then 0; the last round is the one that ends the
    // stream. With 0 frames the first round already does so.
    long n = frames - done < chunk ? frames - done : chunk;
    if (n > 0) {
      float **buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      // The phase is computed from done + i, the position in the whole file, so the sine runs on
      // without a jump between chunks.
      for (long i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          buffer[c][i] = 0.5f *
                         static_cast<float>(std::sin(2.0 * M_PI * 440.0 * (c + 1) * static_cast<double>(done + i) /
                                                     static_cast<double>(rate)));
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      done += n;
    } else {
      // Zero samples tell the encoder that the input is over, which lets it release the remaining
      // blocks and mark the last packet as the end.
      vorbis_analysis_wrote(&dsp, 0);
    }
    // One chunk may yield no block or several, so each stage is drained before more samples are
    // supplied.
    while (ok && vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (ok && vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ok && ogg_stream_pageout(&stream, &page) != 0) {
          ok = WritePage(out, page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
    // pageout gives a page only when enough data has gathered, so a remainder is flushed here.
    // Setting eos afterwards ends the loop even if no page carried the mark.
    if (n == 0 && !eos) {
      while (ok && ogg_stream_flush(&stream, &page) != 0) {
        ok = WritePage(out, page);
        if (ogg_page_eos(&page)) eos = true;
      }
      eos = true;
    }
  }

  // The info is cleared last because the encoder state refers to it, and the block goes before the
  // state it was made from.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 5 && argc != 7) {
    std::fprintf(stderr, "usage: %s <output> <channels> <rate> <frames> [cut-at cut-bytes]\n", argv[0]);
    return 2;
  }
  int channels = std::atoi(argv[2]);
  long rate = std::atol(argv[3]);
  long frames = std::atol(argv[4]);
  if (channels < 1 || channels > 8 || rate < 8000 || frames < 0) {
    std::fprintf(stderr, "qfoggenc: bad channels, rate or frames\n");
    return 2;
  }
  FILE *out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = Encode(out, channels, rate, frames);
  // fclose stands first so that it runs even after a failed Encode, and its result counts because
  // buffered data may fail to reach the disk only then.
  ok = std::fclose(out) == 0 && ok;
  if (ok && argc == 7) {
    long at = std::atol(argv[5]);
    long cut = std::atol(argv[6]);
    std::vector<char> bytes;
    FILE *in = std::fopen(argv[1], "rb");
    if (in == nullptr) return 1;
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, in)) > 0) bytes.insert(bytes.end(), b, b + n);
    std::fclose(in);
    // The signs are checked before the casts, as a negative value would turn into a huge size_t. A
    // cut may end exactly at the end of the file: 4000 and 1000 pass for 5000 bytes.
    if (at < 0 || cut < 0 || static_cast<size_t>(at) + static_cast<size_t>(cut) > bytes.size()) {
      std::fprintf(stderr, "qfoggenc: the cut lies outside the file\n");
      return 2;
    }
    bytes.erase(bytes.begin() + at, bytes.begin() + at + cut);
    // Opening with "wb" empties the file first, so the shorter content leaves no old bytes behind
    // it.
    out = std::fopen(argv[1], "wb");
    ok = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out != nullptr) ok = std::fclose(out) == 0 && ok;
  }
  if (!ok) std::fprintf(stderr, "qfoggenc: could not write %s\n", argv[1]);
  return ok ? 0 : 1;
}
