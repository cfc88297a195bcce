// MPEG audio decoder for the music boards: MPEG-1 Layer II frames found in a memory image by
// bit position, decoded to 16-bit PCM.
#pragma once

#include <cstdint>

class mpeg_audio {
 public:
  // Accepted-kinds mask bits (the kind is the ID bit and the two layer bits after the sync).
  static constexpr unsigned kind_layer1 = 0x01;   // MPEG-1 Layer I: recognised, not decoded
  static constexpr unsigned kind_layer2 = 0x02;   // MPEG-1 Layer II, standard header
  static constexpr unsigned kind_mpeg2 = 0x04;    // MPEG-1 and MPEG-2 Layer II, standard header
  static constexpr unsigned kind_layer3 = 0x08;   // MPEG-1 Layer III: recognised, not decoded
  static constexpr unsigned kind_compact = 0x10;  // Layer II with the compact header
  static constexpr int max_samples = 1152;        // per channel and frame

  // data is not owned. position_align is in bits (0 or 1: none) and must be a power of two.
  mpeg_audio(const uint8_t* data, unsigned accepted, bool lsb_first, int position_align);

  // Clears the synthesis history so that a new stream starts clean.
  void reset();

  // Finds the next accepted frame at or after bit pos, below bit limit, and decodes it into output
  // (interleaved, at least max_samples * 2 values). On success pos moves past the frame and the
  // frame's samples per channel, rate in Hz (0 when the frame names none) and channel count are
  // returned. False when no frame is found or the frame is cut by limit; pos and the synthesis
  // history are then unchanged, so the same pos decodes once more data is allowed. The caller keeps
  // limit within the data. raw, when given, receives the PCM values before 16-bit conversion.
  bool decode_frame(int& pos, int limit, int16_t* output, int& output_samples, int& sample_rate, int& channel_count,
                    int default_param, double* raw = nullptr);

  // What the last frame read used: allocation table 0-4, sub-bands coded, sub-bands per channel.
  int param_index() const { return m_param_index; }
  int coded_bands() const { return m_coded_bands; }
  int stereo_bands() const { return m_stereo_bands; }

 private:
  struct limit_hit {};

  unsigned read_msb(int n);
  unsigned read_lsb(int n);
  unsigned read(int n) { return (this->*m_read_bits)(n); }
  bool read_standard_header();
  bool read_compact_header(bool mpeg2);
  void set_bands(int mode, int mode_ext);
  void read_body(int16_t* output, int& output_samples, double* raw);
  void read_granule(int part);
  void synthesise(int ch, int16_t* out, double* raw, int index);

  const uint8_t* m_data;
  unsigned m_accepted;
  int m_align_mask;
  int m_rate_index = 0;
  int m_block_count = 0;
  int m_param_index = 0;
  int m_default_param = 0;
  int m_channels = 0;
  int m_coded_bands = 0, m_stereo_bands = 0;
  int m_classes[2][32] = {};
  int m_scf_select[2][32] = {};
  int m_scf_index[2][3][32] = {};
  double m_scf_gain[2][3][32] = {};
  double m_granule[2][3][32] = {};
  double m_block[2][32] = {};
  double m_history[2][1024];
  int m_history_pos[2];
  double m_cos_table[32][32];
  int m_bit_pos = 0, m_bit_limit = 0;
  unsigned (mpeg_audio::*m_read_bits)(int n);
};
