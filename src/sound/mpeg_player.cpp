/*
 * Ties one decoder to one MPEG image and turns the frame at the saved bit position into buffered
 * PCM.
 */
#include "sound/mpeg_player.h"

#include <utility>

namespace m3 {

void MpegPlayer::open(plat::RomFile&& image) {
  // The decoder reads through a bare pointer into mpeg, so it must go before the image is
  // replaced.
  decoder.reset();
  mpeg = std::move(image);
  decoder = std::make_unique<mpeg_audio>(mpeg.data, mpeg_audio::kind_layer2, false, 0);
}

void MpegPlayer::close() {
  decoder.reset();
  mpeg.close();
}

void MpegPlayer::reset() {
  drop();
  phase = 0;
  prev = cur = Stereo{};
  if (decoder) decoder->reset();
}

bool MpegPlayer::decode(uint32_t end) {
  int pos = bit_pos, samples = 0, rate = 0, channels = 0;
  if (!decoder->decode_frame(pos, bits_within(end), pcm, samples, rate, channels, 0)) return false;
  bit_pos = pos;
  if (samples > 0) {
    pcm_count = samples;
    pcm_index = 0;
    pcm_rate = rate ? rate : 32000;
    pcm_channels = channels;
  }
  return true;
}

}  // namespace m3
