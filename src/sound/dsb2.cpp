/*
 * Plays MPEG music under the control of a 68000 program, mixing it into a stereo buffer at 44100
 * samples a second. run goes sample by sample: it hands waiting command bytes to the serial
 * receiver, raises the timer interrupt, runs the CPU and then takes one step of the stream. The
 * program answers by writing to the MPEG port, where mpeg_command collects addresses and volumes
 * and starts or stops play; next_sample decodes from there. Before a load succeeds, both reset and
 * run return at once.
 */
#include "sound/dsb2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cpu/m68000.h"
#include "plat/atomic_file.h"
#include "plat/system.h"
#include "sound/music_files.h"
#include "sound/switches.h"

namespace m3 {

namespace {

constexpr double kCyclesPerSample = 8000000.0 / 44100.0;
// Timer ticks per sample for a 1000 Hz timer, about one tick every 44 samples.
constexpr double kTimerStep = 1000.0 / 44100.0;

bool log_dsb() {
  static const bool on = sound_switches().log_dsb;
  return on;
}

// A level above 1 leaves the stream unscaled.
inline int16_t mix(double x, double level, float gain, int16_t there) {
  if (level <= 1.0) x *= level;
  return saturate16(x * gain * 0.5 + there);
}

}  // namespace

Dsb2::Dsb2() : ram(kRamSize, 0), cpu(new M68000(*this)) {
  // 0xFE is 254, which run divides by 254, so both tables start at full level.
  std::memset(volume_a, 0xFE, sizeof volume_a);
  std::memset(volume_b, 0xFE, sizeof volume_b);
}

Dsb2::~Dsb2() = default;

bool Dsb2::load(const std::string& dir, std::string& error) {
  program.clear();
  stream.close();
  plat::RomFile prog, image;
  if (!open_music_files(dir, 1024, prog, image, error)) return false;
  program.assign(prog.data, prog.data + prog.size);
  stream.open(std::move(image));
  return true;
}

bool Dsb2::load(const std::string& dir) {
  std::string error;
  return load(dir, error);
}

void Dsb2::reset() {
  if (program.empty()) return;
  std::fill(ram.begin(), ram.end(), 0);
  uart.clear();
  timed.clear();
  rx_pending = false;
  std::memset(volume_a, 0xFE, sizeof volume_a);
  std::memset(volume_b, 0xFE, sizeof volume_b);
  uart_countdown = 0;
  timer_pending = false;
  timer_phase = 0;
  cycle_budget = 0;
  time = 0;
  loop_start = loop_end = end_addr = 0;
  playing = false;
  player = 5;
  fifo_state = 0;
  start_reg = end_reg = start_addr = 0;
  stream.reset();
  cpu->pulse_reset();
}

void Dsb2::reset_and_play(int tune) {
  reset();
  // The bytes are due one second after the reset, which gives the program time to start. reset has
  // to come first because it empties this queue.
  for (uint8_t b : {uint8_t(0xAE), uint8_t(0x10), uint8_t(tune)}) timed.push_back({44100, b});
  last_command = 44100;
}

void Dsb2::run(int n, std::vector<int16_t>& out, size_t start) {
  if (program.empty() || n <= 0) return;
  static const double ram_at = sound_switches().dsb_ram_at;
  const size_t frames = out.size() / 2;
  for (int i = 0; i < n; ++i) {
    if (ram_at >= 0 && time == uint64_t(ram_at * 44100)) dump_ram();
    // Only the front is looked at, so the queue must be in time order.
    while (!timed.empty() && timed.front().time <= time) {
      uart.push_back(timed.front().byte);
      timed.pop_front();
    }
    uart_countdown -= 1;
    // The receiver holds one byte. The next one waits until the program has read the last and
    // kUartSpacing samples have passed.
    if (!uart.empty() && !rx_pending && uart_countdown <= 0) {
      rx_data = uart.front();
      uart.pop_front();
      rx_pending = true;
      uart_countdown = kUartSpacing;
      if (log_dsb()) std::fprintf(stderr, "dsb2: rx %02x (%.3f s)\n", rx_data, double(time) / 44100);
      cpu->set_irq(timer_pending ? 2 : 1);
    }
    timer_phase += kTimerStep;
    if (timer_phase >= 1) {
      timer_phase -= 1;
      timer_pending = true;
      cpu->set_irq(2);
    }
    cycle_budget += kCyclesPerSample;
    const int k = int(cycle_budget);
    // Of about 181.4 cycles, 181 are run and the fraction waits for the next sample. Cycles that
    // execute reports beyond k are taken off the budget.
    cycle_budget -= k;
    if (k > 0) cycle_budget += k - cpu->execute(k);

    stream.step([this] { return next_sample(); });

    const size_t at = start + size_t(i);
    if (at < frames) {
      // Each player has its own pair of entries in both tables, and the louder of the pair counts.
      // A byte of 0xFF gives 255 / 254, just over 1, which mix treats as unscaled.
      const int e = player == 4 ? 0 : 2;
      const double u = std::max(volume_b[e], volume_b[e + 4]) / 254.0;
      const double v = std::max(volume_a[e + 1], volume_a[e + 5]) / 254.0;
      // A muted track still plays on in time; only its level is noted and nothing is added to out.
      if (muted) {
        muted_volume = float(std::min(std::max(u, v), 1.0));
      } else {
        out[2 * at] = mix(stream.left(), u, gain, out[2 * at]);
        out[2 * at + 1] = mix(stream.right(), v, gain, out[2 * at + 1]);
      }
    }
    time += 1;
  }
}

MpegPlayer::Stereo Dsb2::next_sample() {
  while (!stream.buffered()) {
    if (!playing || !stream.decoder) return {};
    // The decoder never reads past the MPEG image, whatever end address the program gave.
    if (stream.decode(end_addr & 0xFFFFFF)) {
      if (stream.buffered()) decoded_since_loop = true;
    } else if (loop_start < loop_end && decoded_since_loop) {
      // Reached when decoding stops at the end address. Requiring some output since the last jump
      // keeps a loop section that decodes to nothing from repeating forever in this while.
      stream.bit_pos = stream.bits_within(loop_start & 0xFFFFFF);
      end_addr = loop_end;
      decoded_since_loop = false;
      if (log_dsb()) std::fprintf(stderr, "dsb2: loop %06x-%06x\n", loop_start, loop_end);
    } else {
      playing = false;
    }
  }
  return stream.take();
}

void Dsb2::play(int p) {
  const uint32_t s = start_addr & 0xFFFFFF, e = end_addr & 0xFFFFFF;
  if (s < stream.mpeg.size && e <= stream.mpeg.size && s < e) {
    play_start = s;
    stream.bit_pos = int(s * 8);
    playing = true;
    player = p;
    // A new track starts without a loop, so the program has to set one after the play command.
    loop_start = loop_end = 0;
    stream.drop();
    decoded_since_loop = false;
    muted = (mute_start[0] != 0 && s == mute_start[0]) || (mute_start[1] != 0 && s == mute_start[1]);
    if (log_dsb()) std::fprintf(stderr, "dsb2: play %06x-%06x (player %d)\n", s, e, p);
  } else {
    playing = false;
  }
}

void Dsb2::stop(int p) {
  // While one player is playing, a stop meant for the other is ignored.
  if (playing && player != p) return;
  playing = false;
  muted = false;
  stream.drop();
  if (log_dsb()) std::fprintf(stderr, "dsb2: stop\n");
}

// State 0 expects a command byte, 1 to 3 the start address, 4 to 6 the end address, and 7 a
// volume. Addresses come high byte first: 01 23 45 makes 0x012345. Unknown commands leave the
// state at 0.
void Dsb2::mpeg_command(uint8_t byte) {
  if (log_dsb()) std::fprintf(stderr, "dsb2: fifo %02x (%.3f s)\n", byte, double(time) / 44100);
  switch (fifo_state) {
    case 0: {
      const int p = (byte & 1) ? 5 : 4;
      if (byte == 0x14 || byte == 0x15) {
        command_player = p;
        start_reg = 0;
        fifo_state = 1;
      } else if (byte == 0x24 || byte == 0x25) {
        end_reg = 0;
        fifo_state = 4;
      } else if (byte == 0x74 || byte == 0x75) {
        play(p);
      } else if (byte == 0x84 || byte == 0x85) {
        stop(p);
      } else if ((byte & 0xF8) == 0xA0 || (byte & 0xF8) == 0xB0) {
        volume_index = byte;
        fifo_state = 7;
      }
      break;
    }
    case 1:
    case 2:
    case 3:
      start_reg = (start_reg << 8 | byte) & 0xFFFFFF;
      if (fifo_state < 3) {
        fifo_state += 1;
        break;
      }
      fifo_state = 0;
      start_addr = start_reg;
      // A start address sent to the player now playing sets a loop instead, up to the end address
      // held at this moment, so the loop's end must be sent before its start.
      if (playing && player == command_player) {
        loop_start = start_addr;
        loop_end = end_addr;
      }
      break;
    case 4:
    case 5:
    case 6:
      end_reg = (end_reg << 8 | byte) & 0xFFFFFF;
      if (fifo_state < 6) {
        fifo_state += 1;
        break;
      }
      fifo_state = 0;
      // Takes effect on a playing track too, since next_sample passes end_addr to each decode.
      end_addr = end_reg;
      break;
    default:
      if ((volume_index & 0xF0) == 0xA0) volume_a[volume_index & 7] = byte;
      else volume_b[volume_index & 7] = byte;
      fifo_state = 0;
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// 68000 memory map

uint32_t Dsb2::read8(uint32_t address) {
  const uint32_t a = address & 0xFFFFFF;
  if (a < 0x20000) return a < program.size() ? program[a] : 0;
  if (a >= 0xF00000 && a < 0xF20000) return ram[a - 0xF00000];
  switch (a) {
    case 0xC00001:
      // Reading the data byte frees the receiver for the next one and drops its interrupt; a
      // waiting timer interrupt stays up.
      rx_pending = false;
      cpu->set_irq(timer_pending ? 2 : 0);
      return rx_data;
    case 0xC00003: return rx_pending ? 0x87 : 0x85;
    case 0xE80001: return 1;
    default: return 0;
  }
}

uint32_t Dsb2::read16(uint32_t address) {
  const uint32_t a = address & 0xFFFFFE;
  if (a < 0x20000) {
    if (a + 1 < program.size()) return uint32_t(program[a]) << 8 | program[a + 1];
    return a < program.size() ? uint32_t(program[a]) << 8 : 0;
  }
  if (a >= 0xF00000 && a < 0xF20000) return uint32_t(ram[a - 0xF00000]) << 8 | ram[a - 0xF00000 + 1];
  const uint32_t high = read8(a);
  return high << 8 | read8(a + 1);
}

void Dsb2::write8(uint32_t address, uint32_t value) {
  const uint32_t a = address & 0xFFFFFF;
  const uint8_t v = uint8_t(value);
  if (a >= 0xF00000 && a < 0xF20000) {
    ram[a - 0xF00000] = v;
    return;
  }
  switch (a) {
    case 0xE00003: mpeg_command(v); break;
    case 0xC00003:
      if (log_dsb()) std::fprintf(stderr, "dsb2: uart control %02x (%.3f s)\n", v, double(time) / 44100);
      break;
    case 0xD00001:
      if (log_dsb()) std::fprintf(stderr, "dsb2: control %02x (%.3f s)\n", v, double(time) / 44100);
      break;
    default: break;
  }
}

void Dsb2::write16(uint32_t address, uint32_t value) {
  const uint32_t a = address & 0xFFFFFE;
  if (a >= 0xF00000 && a < 0xF20000) {
    ram[a - 0xF00000] = uint8_t(value >> 8);
    ram[a - 0xF00000 + 1] = uint8_t(value);
    return;
  }
  // The devices sit at odd addresses, so a word written to 0xE00002 reaches 0xE00003 with its low
  // byte.
  write8(a + 1, value & 0xFF);
}

int32_t Dsb2::int_ack(int level) {
  if (level == 2) {
    // The timer is done once acknowledged, while a received byte keeps its level 1 request until
    // the program reads it.
    timer_pending = false;
    cpu->set_irq(rx_pending ? 1 : 0);
  } else {
    cpu->set_irq(timer_pending ? 2 : rx_pending ? 1 : 0);
  }
  return kAutovector;
}

void Dsb2::dump_ram() const {
  std::string error;
  plat::write_file_atomic("out/dsb2_ram_ours.bin", ram.data(), ram.size(), error);
}

}  // namespace m3
