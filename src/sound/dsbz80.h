#pragma once
// The Z80 music board with MPEG audio (DSB1). The board's Z80 takes the main board's command
// bytes from its UART and drives the MPEG player through I/O ports (addresses, play/stop/loop,
// volume, channel mode); the stream is mixed into the sound board's samples.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cpu/z80_bus.h"
#include "sound/mpeg_player.h"
#include "sound/sound_board.h"

namespace m3 {

class Z80;

class DsbZ80 : public Z80Bus {
 public:
  static constexpr uint32_t kRamSize = 0x8000;
  static constexpr uint32_t kMinProgram = 0x8000;
  static constexpr double kUartSpacing = 14.112;  // samples a byte: 31250 baud, 10 bits a byte

  float gain = 1.0f;
  std::vector<uint8_t> program;  // dsb_prog.bin; empty: not loaded
  std::vector<uint8_t> ram;      // 32 KB at 0x8000
  std::unique_ptr<Z80> cpu;      // this board's own Z80
  std::deque<uint8_t> uart;      // bytes from the main board waiting for the UART
  std::deque<TimedByte> timed;
  uint64_t last_command = 0;  // time of the owner's last tune command
  uint8_t rx_data = 0;
  bool rx_pending = false;
  double uart_countdown = 0;
  double cycle_budget = 0;  // Z80 cycles owed (overshoot carried)
  uint64_t time = 0;        // samples since reset
  uint32_t addr_reg1 = 0, addr_reg2 = 0;
  uint32_t start_addr = 0, end_addr = 0;
  uint32_t loop_start = 0, loop_end = 0;
  int mode = 0;  // 0 stopped, 1 play once, 2 play and loop (others: play once)
  int volume = 0x7F;
  int channel_mode = 0;  // 1: right = left, 2: left = right
  MpegPlayer stream;     // dsb_mpeg.bin and the position, buffer and resampler of its stream

  DsbZ80();
  ~DsbZ80() override;
  DsbZ80(const DsbZ80&) = delete;
  DsbZ80& operator=(const DsbZ80&) = delete;

  // dir/dsb_prog.bin (32 KB to 128 KB) and dir/dsb_mpeg.bin; false leaves the program empty,
  // error naming the file at fault.
  bool load(const std::string& dir, std::string& error);
  bool load(const std::string& dir);
  // Clears RAM, queues and player and restarts the Z80; nothing without a program.
  void reset();
  // Resets and queues AF 6F tune at sample 66150.
  void reset_and_play(int tune);
  // Runs n samples and mixes them into the stereo frames start .. start + n - 1 of out (only
  // those the vector holds); nothing without a program.
  void run(int n, std::vector<int16_t>& out, size_t start);

  // The Z80's view of the board.
  uint8_t mem_read(uint16_t address) override;
  void mem_write(uint16_t address, uint8_t value) override;
  uint8_t port_in(uint16_t port) override;
  void port_out(uint16_t port, uint8_t value) override;

 private:
  MpegPlayer::Stereo next_sample();
};

}  // namespace m3
