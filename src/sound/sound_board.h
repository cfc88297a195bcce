#pragma once
// The sound board: a 68000 running the game's sound program beside two SCSP chips. The main
// board feeds command bytes into the first chip's MIDI input at the serial line's pace and
// reads the program's answers from its MIDI output.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cpu/m68k_bus.h"
#include "plat/rom_file.h"
#include "sound/scsp.h"

namespace m3 {

class M68000;

// A command byte due when the receiving board's sample clock reaches `time`.
struct TimedByte {
  uint64_t time = 0;
  uint8_t byte = 0;
};

class SoundBoard : public M68kBus {
 public:
  static constexpr uint32_t kProgramSize = 0x80000;
  static constexpr int kMidiSpacing = 14;       // samples between serial bytes
  static constexpr int kCyclesPerSample = 256;  // 11.29 MHz at 44.1 kHz

  std::vector<uint8_t> ram;        // 68000 work RAM and SCSP #1's sound memory (512 KB)
  std::vector<uint8_t> slave_ram;  // SCSP #2's sound memory (512 KB)
  std::vector<uint8_t> program;    // snd_prog.bin, 512 KB once loaded
  plat::RomFile samples;           // snd_samples.bin
  std::unique_ptr<Scsp[]> scsp;    // [0] master (on ram), [1] slave (on slave_ram)
  std::deque<uint8_t> input;       // command bytes waiting for SCSP #1's MIDI input
  std::deque<uint8_t> replies;     // bytes SCSP #1 sent out, oldest first
  int32_t midi_countdown = 0;
  bool injected = false;  // playing scripted bytes: replies are dropped
  bool started = false;   // set by reset_and_send
  uint64_t time = 0;      // samples rendered since construction
  std::deque<TimedByte> timed;
  int32_t bank_a = 0x200000, bank_b = 0x600000;
  std::unique_ptr<M68000> cpu;  // this board's own 68000

  SoundBoard();
  ~SoundBoard() override;
  SoundBoard(const SoundBoard&) = delete;
  SoundBoard& operator=(const SoundBoard&) = delete;

  // Reads dir/snd_prog.bin (exactly 512 KB) and maps dir/snd_samples.bin (8 MB or more, whole
  // megabytes). On failure error = dir + "/snd_prog.bin or snd_samples.bin missing or the
  // wrong size" and the set-folder hint, and the board is unchanged. Does not reset.
  bool load(const std::string& dir, std::string& error);
  // Clears RAM and queues, resets both chips (lowering the 68000's interrupt line) and
  // restarts the 68000 from the program's vectors.
  void reset();
  // Renders n stereo samples (left, right) at 44.1 kHz and appends them to out. Each sample:
  // due timed bytes, one waiting byte every 14 samples while the MIDI FIFO has room, 256
  // cycles of the 68000 (none without a program), both chips halved and clamped.
  void run(int n, std::vector<int16_t>& out);
  // Resets, then scripts the start of a track (track < 0: no play command).
  void reset_and_play(int track);
  // Resets, queues 0xFF half a second later and the bytes a second later; sets injected, started.
  void reset_and_send(const std::vector<uint8_t>& bytes);

  // The 68000's view of the board (24-bit addresses).
  uint32_t read8(uint32_t address) override;
  uint32_t read16(uint32_t address) override;
  void write8(uint32_t address, uint32_t value) override;
  void write16(uint32_t address, uint32_t value) override;

 private:
  uint32_t rom_word(uint64_t offset) const;
  void write_masked(uint32_t address, uint16_t value, uint16_t mask);
};

}  // namespace m3
