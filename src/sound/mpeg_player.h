#pragma once
// The MPEG stream player of the music boards: a bit position in the board's MPEG image, the
// last decoded frame, and the stream resampled to 44.1 kHz by linear interpolation between the
// last two samples pulled. The board decides when the stream runs, where it ends and where it
// loops, and how loud it is mixed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "plat/rom_file.h"
#include "sound/mpeg_audio.h"

namespace m3 {

class MpegPlayer {
 public:
  struct Stereo {
    int16_t left = 0, right = 0;
  };

  plat::RomFile mpeg;  // dsb_mpeg.bin
  std::unique_ptr<mpeg_audio> decoder;
  int bit_pos = 0;
  int16_t pcm[mpeg_audio::max_samples * 2] = {};
  int pcm_count = 0, pcm_index = 0;
  int pcm_rate = 32000;
  int pcm_channels = 2;
  double phase = 0;
  Stereo prev, cur;

  // Plays from image from now on, through a decoder of MPEG-1 Layer II on it.
  void open(plat::RomFile&& image);
  // Drops the decoder with its image.
  void close();
  // Empties the buffer and the resampler and clears the decoder's history; bit_pos stays.
  void reset();

  bool buffered() const { return pcm_index < pcm_count; }
  // Drops the buffered frame, so the next pull decodes anew.
  void drop() { pcm_count = pcm_index = 0; }
  // Bit position of a byte address, held within the image.
  int bits_within(uint32_t byte) const { return int(std::min<uint64_t>(byte, mpeg.size) * 8); }

  // Decodes the frame at bit_pos below byte address end (held within the image) into the
  // buffer. False when no whole frame is there; a frame without samples moves bit_pos and
  // leaves the buffer empty.
  bool decode(uint32_t end);
  // The next buffered sample, the mono value on both sides; call only while buffered().
  Stereo take() {
    Stereo s;
    if (pcm_channels == 2) {
      s.left = pcm[2 * pcm_index];
      s.right = pcm[2 * pcm_index + 1];
    } else {
      s.left = s.right = pcm[pcm_index];
    }
    pcm_index += 1;
    return s;
  }

  // One 44.1 kHz output sample: pulls next() as often as the stream's rate passes a sample.
  template <class Next>
  void step(Next&& next) {
    phase += pcm_rate / 44100.0;
    while (phase >= 1) {
      phase -= 1;
      prev = cur;
      cur = next();
    }
  }
  // The output between the last two pulls.
  double left() const { return (cur.left - prev.left) * phase + prev.left; }
  double right() const { return (cur.right - prev.right) * phase + prev.right; }
};

// y truncated toward zero and saturated to 16 bits.
inline int16_t saturate16(double y) { return int16_t(std::clamp(std::trunc(y), -32768.0, 32767.0)); }

}  // namespace m3
