/*
 * Steps a Z80 program and an MPEG stream side by side, one 44.1 kHz sample at a time, and adds the
 * stream to the samples already in the output. run() feeds due bytes to the receive latch, gives
 * the Z80 its cycles and then has the stream pull from next_sample(). The two sides meet in shared
 * registers: port_out() sets mode, addresses, volume and channel mode, and next_sample() and run()
 * act on them from the same sample on.
 */
#include "sound/dsbz80.h"

#include <cstdio>
#include <utility>

#include "cpu/z80.h"
#include "sound/music_files.h"
#include "sound/switches.h"

namespace m3 {

namespace {

// About 90.7 cycles; the fraction has to stay in the budget or the Z80 would run slow.
constexpr double kCyclesPerSample = 4000000.0 / 44100.0;

bool log_dsb() {
  static const bool on = sound_switches().log_dsb;
  return on;
}

inline int16_t mix(double scale, double x, int16_t there) { return saturate16(scale * x + there); }

}  // namespace

DsbZ80::DsbZ80() : ram(kRamSize, 0), cpu(new Z80(*this)) {}

DsbZ80::~DsbZ80() = default;

bool DsbZ80::load(const std::string& dir, std::string& error) {
  program.clear();
  stream.close();
  plat::RomFile prog, image;
  if (!open_music_files(dir, kMinProgram, prog, image, error)) return false;
  program.assign(prog.data, prog.data + prog.size);
  stream.open(std::move(image));
  return true;
}

bool DsbZ80::load(const std::string& dir) {
  std::string error;
  return load(dir, error);
}

void DsbZ80::reset() {
  if (program.empty()) return;
  std::fill(ram.begin(), ram.end(), 0);
  uart.clear();
  timed.clear();
  last_command = 0;
  rx_pending = false;
  mode = 0;
  volume = 0x7F;
  channel_mode = 0;
  time = 0;
  loop_start = loop_end = 0;
  addr_reg1 = addr_reg2 = start_addr = end_addr = 0;
  uart_countdown = cycle_budget = 0;
  stream.reset();
  cpu->reset();
  cpu->set_irq(false);
}

void DsbZ80::reset_and_play(int tune) {
  reset();
  // All three bytes carry the same time, so they enter the UART queue together and run() spaces
  // them out.
  for (uint8_t b : {uint8_t(0xAF), uint8_t(0x6F), uint8_t(tune)}) timed.push_back({66150, b});
  last_command = 66150;
}

void DsbZ80::run(int n, std::vector<int16_t>& out, size_t start) {
  if (program.empty() || n <= 0) return;
  const size_t frames = out.size() / 2;
  for (int i = 0; i < n; ++i) {
    while (!timed.empty() && timed.front().time <= time) {
      uart.push_back(timed.front().byte);
      timed.pop_front();
    }
    // The countdown also runs while the line is idle, so a byte after a pause is delivered at
    // once. After a delivery it restarts at 14.112 and first reaches zero or less 15 samples
    // later.
    uart_countdown -= 1;
    if (!uart.empty() && !rx_pending && uart_countdown <= 0) {
      rx_data = uart.front();
      uart.pop_front();
      rx_pending = true;
      if (log_dsb()) std::fprintf(stderr, "dsbz80: rx %02x (%.3f s)\n", rx_data, double(time) / 44100);
      uart_countdown = kUartSpacing;
    }
    cycle_budget += kCyclesPerSample;
    // The last instruction may overshoot, and the debt carries over: 11 cycles run with 0.7 left
    // give -10.3, so the next sample starts with 80.4.
    while (cycle_budget > 0) {
      // Level-triggered: raised until the program reads the data port.
      cpu->set_irq(rx_pending, 0xFF);
      cycle_budget -= cpu->step();
    }

    stream.step([this] { return next_sample(); });

    const size_t at = start + size_t(i);
    if (at < frames) {
      const double scale = volume * (1.0 / 128) * gain * 0.5;
      out[2 * at] = mix(scale, stream.left(), out[2 * at]);
      out[2 * at + 1] = mix(scale, stream.right(), out[2 * at + 1]);
    }
    time += 1;
  }
}

MpegPlayer::Stereo DsbZ80::next_sample() {
  while (!stream.buffered()) {
    if (mode == 0 || !stream.decoder) return {};
    // An end beyond the image ends the stream rather than being held within it.
    if (end_addr <= stream.mpeg.size && stream.decode(end_addr)) continue;
    // Rewinding needs a position other than the loop start. When decoding fails at the loop start
    // itself, the stream stops, since another rewind could repeat the same failure without end.
    if (mode == 2 && stream.bit_pos != int(loop_start * 8)) {
      stream.bit_pos = int(loop_start * 8);
      if (loop_end != 0) end_addr = loop_end;
      if (log_dsb()) std::fprintf(stderr, "dsbz80: loop %06x-%06x\n", loop_start, end_addr);
    } else {
      mode = 0;
    }
  }
  MpegPlayer::Stereo s = stream.take();
  if (channel_mode == 1) s.right = s.left;
  if (channel_mode == 2) s.left = s.right;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Z80 memory and ports

uint8_t DsbZ80::mem_read(uint16_t address) {
  if (address < 0x8000) return program[address];  // load keeps at least 32 KB
  return ram[address - 0x8000];
}

void DsbZ80::mem_write(uint16_t address, uint8_t value) {
  if (address >= 0x8000) ram[address - 0x8000] = value;
}

uint8_t DsbZ80::port_in(uint16_t port) {
  const uint32_t byte_pos = uint32_t(stream.bit_pos) / 8;
  switch (port & 0xFF) {
    case 0xE2: return uint8_t(byte_pos >> 16);
    case 0xE3: return uint8_t(byte_pos >> 8);
    case 0xE4: return uint8_t(byte_pos);
    case 0xF0:
      // Reading the data port is the acknowledgement: it drops the interrupt and lets run() latch
      // the next byte.
      rx_pending = false;
      cpu->set_irq(false);
      return rx_data;
    case 0xF1: return rx_pending ? 0x87 : 0x85;
    default: return 0xFF;
  }
}

void DsbZ80::port_out(uint16_t port, uint8_t value) {
  const uint8_t p = uint8_t(port);
  if (log_dsb() && p >= 0xE0 && p <= 0xE9)
    std::fprintf(stderr, "dsbz80: out %02x = %02x (%.3f s)\n", p, value, double(time) / 44100);
  switch (p) {
    case 0xE0:
      // Buffered samples are dropped, so the next sample decodes anew.
      stream.drop();
      mode = value;
      if (value == 1 || value == 2) stream.bit_pos = int(start_addr * 8);
      break;
    case 0xE2: addr_reg1 = (addr_reg1 & 0x00FFFF) | uint32_t(value) << 16; break;
    case 0xE3: addr_reg1 = (addr_reg1 & 0xFF00FF) | uint32_t(value) << 8; break;
    case 0xE4:
      // The low byte commits the address, so it has to be written last: 01, 23, 45 to E2, E3, E4
      // give 0x012345. While a stream runs the address becomes the loop start, leaving the current
      // start alone.
      addr_reg1 = (addr_reg1 & 0xFFFF00) | value;
      if (mode != 0) loop_start = addr_reg1;
      else start_addr = addr_reg1;
      break;
    case 0xE5: addr_reg2 = (addr_reg2 & 0x00FFFF) | uint32_t(value) << 16; break;
    case 0xE6: addr_reg2 = (addr_reg2 & 0xFF00FF) | uint32_t(value) << 8; break;
    case 0xE7:
      addr_reg2 = (addr_reg2 & 0xFFFF00) | value;
      if (mode != 0) loop_end = addr_reg2;
      else end_addr = addr_reg2;
      break;
    // The register holds attenuation: 0 gives the full 127 and 0x7F gives silence; bit 7 is
    // ignored.
    case 0xE8: volume = ~value & 0x7F; break;
    case 0xE9: channel_mode = value & 3; break;
    default: break;
  }
}

}  // namespace m3
