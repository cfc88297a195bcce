#pragma once
// The 68000 music board with MPEG audio (DSB2). The board's program takes the main board's
// command bytes from its UART and drives the MPEG player through a command port (two player
// numbers, 4 and 5, over the one stream, each with its volume registers); the stream is mixed
// into the sound board's samples.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cpu/m68k_bus.h"
#include "sound/mpeg_player.h"
#include "sound/sound_board.h"

namespace m3 {

class M68000;

class Dsb2 : public M68kBus {
 public:
  static constexpr uint32_t kRamSize = 0x20000;
  static constexpr double kUartSpacing = 14.112;  // samples a byte: 31250 baud, 10 bits a byte

  uint32_t play_start = 0;  // start byte address of the last play command
  float gain = 1.0f;
  uint32_t mute_start[2] = {0, 0};  // streams that are not mixed (0 = none)
  bool muted = false;               // the playing stream started at one of mute_start
  float muted_volume = 0.0f;        // while muted: the level the stream would have had
  std::vector<uint8_t> program;     // dsb_prog.bin; empty: not loaded
  std::vector<uint8_t> ram;         // 128 KB at 0xF00000
  std::unique_ptr<M68000> cpu;      // this board's own 68000
  std::deque<uint8_t> uart;         // bytes from the main board waiting for the UART
  uint8_t rx_data = 0;
  bool rx_pending = false;
  double uart_countdown = 0;
  bool timer_pending = false;  // the 1 kHz timer requests its interrupt
  double timer_phase = 0;
  double cycle_budget = 0;    // 68000 cycles owed (fraction and overshoot carried)
  uint64_t time = 0;          // samples since reset
  uint64_t last_command = 0;  // time of the owner's last tune command
  std::deque<TimedByte> timed;
  // MPEG command parser.
  int fifo_state = 0;
  uint32_t start_reg = 0, end_reg = 0;
  uint32_t start_addr = 0, end_addr = 0;
  uint32_t loop_start = 0, loop_end = 0;
  bool playing = false;
  int player = 5;          // player (4 or 5) of the running stream
  int command_player = 5;  // player named by the last start-address command
  int volume_index = 0;
  uint8_t volume_b[8];              // commands 0xB0-0xB7
  uint8_t volume_a[8];              // commands 0xA0-0xA7
  bool decoded_since_loop = false;  // a frame since the stream started or last looped
  MpegPlayer stream;                // dsb_mpeg.bin and the position, buffer and resampler of its stream

  Dsb2();
  ~Dsb2() override;
  Dsb2(const Dsb2&) = delete;
  Dsb2& operator=(const Dsb2&) = delete;

  // dir/dsb_prog.bin (1 KB to 128 KB) and dir/dsb_mpeg.bin; false leaves the program empty,
  // error naming the file at fault. Does not reset.
  bool load(const std::string& dir, std::string& error);
  bool load(const std::string& dir);
  // Clears RAM, queues and player and restarts the 68000; nothing without a program.
  void reset();
  // Resets and queues AE 10 tune at sample 44100.
  void reset_and_play(int tune);
  // Runs n samples and mixes them into the stereo frames start .. start + n - 1 of out (only
  // those the vector holds); nothing without a program.
  void run(int n, std::vector<int16_t>& out, size_t start);

  // The 68000's view of the board (24-bit addresses).
  uint32_t read8(uint32_t address) override;
  uint32_t read16(uint32_t address) override;
  void write8(uint32_t address, uint32_t value) override;
  void write16(uint32_t address, uint32_t value) override;
  int32_t int_ack(int level) override;

 private:
  void mpeg_command(uint8_t byte);
  void play(int p);
  void stop(int p);
  MpegPlayer::Stereo next_sample();
  void dump_ram() const;
};

}  // namespace m3
