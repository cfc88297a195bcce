/*
 * Runs the wheel motor board's own program one video frame at a time and sums up what it sends to
 * the motor. Until load has succeeded, run_frame does nothing; reset puts the Z80 and its devices
 * in a known state. Within a frame, the cycles of each Z80 step also drive the counter/timer,
 * which raises the NMI. Port writes made on the way change the force and motor registers, and
 * update_output reads those once the frame's cycles are used up.
 */
#include "sound/drive_board.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cpu/z80.h"
#include "plat/rom_file.h"
#include "sound/switches.h"

namespace m3 {

DriveBoard::DriveBoard() : ram(kRamSize, 0), cpu(new Z80(*this)) {
  // -1 matches no byte, so the first write to each port is logged at level 1.
  std::fill(std::begin(last_out), std::end(last_out), -1);
}

DriveBoard::~DriveBoard() = default;

bool DriveBoard::load(const std::string& dir, std::string& error) {
  // Cleared first so that a failed load leaves no program behind.
  program.clear();
  const std::string path = dir + "/drive_prog.bin";
  plat::RomFile file;
  if (!file.open_between(path, 1, kMaxProgram)) {
    error = path + " " + plat::failure_text(file.failure);
    if (file.failure == plat::RomFile::kWrongSize) error += " (1 to " + std::to_string(kMaxProgram) + " bytes)";
    return false;
  }
  program.assign(file.data, file.data + file.size);
  print_output = sound_switches().print_drive;
  if (sound_switches().driveboard_log) {
    const int64_t v = *sound_switches().driveboard_log;
    log_level = v > 0 ? int32_t(std::min<int64_t>(v, INT32_MAX)) : 1;
  }
  return true;
}

bool DriveBoard::load(const std::string& dir) {
  std::string error;
  return load(dir, error);
}

void DriveBoard::reset() {
  std::fill(ram.begin(), ram.end(), 0);
  for (CtcChannel& c : ctc) c = CtcChannel{};
  std::fill(std::begin(last_out), std::end(last_out), -1);
  std::fill(std::begin(reported), std::end(reported), false);
  command_byte = 0xFF;
  reply = 0xFF;
  motor_type = 0xFF;
  force = 0x80;
  gain_reg = 0;
  std::fill(std::begin(vibration_regs), std::end(vibration_regs), 0);
  centring_reg = 0;
  motor_off = true;
  cycle_budget = 0;
  force_sum = force_writes = force_peak = 0;
  serial_port = 0;
  serial_bits = 0;
  output = DriveOutput{};
  frames = 0;
  cpu->reset();
  cpu->set_irq(false);
}

void DriveBoard::command(uint8_t c) {
  if (log_level != 0 && c != command_byte) std::printf("drive: cmd %02x frame %llu\n", c, (unsigned long long)frames);
  command_byte = c;
}

void DriveBoard::run_frame(double frame_rate, uint8_t steering_byte) {
  if (program.empty()) return;
  steering = steering_byte;
  force_sum = force_writes = force_peak = 0;
  // At 60 Hz this adds 133333.3 cycles. The last instruction may run past zero; the negative rest
  // carries over and shortens the next frame, so the long-run speed stays right.
  cycle_budget += 8000000.0 / frame_rate;
  while (cycle_budget > 0) {
    const uint32_t before = cpu->cycles;
    cpu->step();
    const int32_t d = int32_t(cpu->cycles - before);
    cycle_budget -= d;
    for (int c = 0; c < 4; ++c) {
      CtcChannel& ch = ctc[c];
      // Counter-mode channels don't follow the clock; ctc_count moves them when the channel before
      // them expires.
      if (!ch.running || (ch.control & 0x40)) continue;
      ch.counter -= d;
      // One instruction can cover several periods: with a period of 16 and 5 left, 23 cycles give
      // -18, and two reloads bring it to 14. Each reload passes one pulse to the next channel.
      while (ch.counter <= 0) {
        ctc_reload(c);
        if (c == 1) cpu->nmi();
        ctc_count(c + 1);
      }
    }
  }
  update_output();
  if (print_output) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "wheel %02x torque %+.2f peak %+.2f gain %.2f centring %.2f vibration %.2f %.0f Hz%s", steering,
                  output.torque, output.peak, output.gain, output.centring, output.vibration, output.vibration_hz,
                  output.active ? "" : " off");
    if (last_line != line) {
      std::printf("drive: frame %llu %s\n", (unsigned long long)frames, line);
      last_line = line;
    }
  }
  frames += 1;
}

// ---------------------------------------------------------------------------------------------
// Counter/timer

namespace {

int32_t ctc_constant(uint8_t t) { return t == 0 ? 256 : t; }

int32_t ctc_period(const DriveBoard::CtcChannel& ch) {
  const int32_t t = ctc_constant(ch.constant);
  if (ch.control & 0x40) return t;  // counter mode: T pulses
  return ((ch.control & 0x20) ? 256 : 16) * t;
}

}  // namespace

void DriveBoard::ctc_reload(int channel) { ctc[channel].counter += ctc_period(ctc[channel]); }

// After a control word with bit 0x04, the next byte is the time constant whatever its bits, and it
// starts the channel. Otherwise only bytes with bit 0 set count, as control words, and bit 0x02
// stops the channel.
void DriveBoard::ctc_write(int channel, uint8_t value) {
  CtcChannel& ch = ctc[channel];
  if (ch.wait_constant) {
    ch.constant = value;
    ch.wait_constant = false;
    ch.running = true;
    ch.counter = ctc_period(ch);
  } else if (value & 1) {
    ch.control = value;
    if (value & 0x04) ch.wait_constant = true;
    if (value & 0x02) ch.running = false;
  }
}

// A pulse travels on to the next channel only when this one reaches zero, and ends at a stopped or
// timer-mode channel. Called with 4, after channel 3 expires, it does nothing.
void DriveBoard::ctc_count(int channel) {
  for (int c = channel; c < 4; ++c) {
    CtcChannel& ch = ctc[c];
    if (!ch.running || !(ch.control & 0x40)) return;
    ch.counter -= 1;
    if (ch.counter > 0) return;
    ch.counter = ctc_constant(ch.constant);
    if (c == 1) cpu->nmi();
  }
}

// ---------------------------------------------------------------------------------------------
// Z80 memory and ports

uint8_t DriveBoard::mem_read(uint16_t address) {
  if (address >= 0xE000) return ram[address - 0xE000];
  return address < program.size() ? program[address] : 0xFF;
}

void DriveBoard::mem_write(uint16_t address, uint8_t value) {
  if (address >= 0xE000) ram[address - 0xE000] = value;
}

uint8_t DriveBoard::port_in(uint16_t port) {
  const uint8_t p = uint8_t(port);
  switch (p) {
    case 0x20: return switches[0];
    case 0x21: return switches[1];
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27: {
      // A write to the port selects it and allows eight reads, highest bit first: steering 0x80
      // reads as 1 and then seven 0s. A ninth read, or one from a port not selected, gives 0xFF.
      if (p != serial_port || serial_bits <= 0) return 0xFF;
      serial_bits -= 1;
      const uint8_t v = p == 0x25 ? steering : p == 0x26 ? 0x80 : 0;
      return (v >> serial_bits) & 1;
    }
    case 0x28: return command_byte;
    case 0x2C: return 0;
    default:
      if (log_level != 0 && !reported[p]) {
        reported[p] = true;
        std::printf("drive: in %02x? frame %llu\n", p, (unsigned long long)frames);
      }
      return 0xFF;
  }
}

void DriveBoard::port_out(uint16_t port, uint8_t value) {
  const uint8_t p = uint8_t(port);
  if (log_level > 1 || (log_level == 1 && last_out[p] != value))
    std::printf("drive: out %02x = %02x frame %llu\n", p, value, (unsigned long long)frames);
  last_out[p] = value;
  switch (p) {
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13: ctc_write(p - 0x10, value); break;
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27:
      serial_port = p;
      serial_bits = 8;
      break;
    case 0x29: reply = value; break;
    case 0x2A: motor_data(value); break;
    case 0x2E: motor_type = value; break;
    default: break;
  }
}

void DriveBoard::motor_data(uint8_t d) {
  switch (motor_type) {
    case 0xFB: gain_reg = d; break;
    case 0xFC:
      // Bit 0x04 is tested first, so it wins over 0x08. With bit 0x80 clear, d >> 3 is at most 15,
      // the full scale update_output divides by. In the next branch 0x5A puts 5 into vibration
      // register 2.
      if (d & 0x04) centring_reg = (d & 0x80) ? 0 : uint8_t(d >> 3);
      else if (d & 0x08) vibration_regs[d & 3] = uint8_t(d >> 4);
      else if (d == 0) centring_reg = 0;
      break;
    case 0xFE: {
      force = d;
      motor_off = false;
      const int32_t f = 128 - int32_t(d);
      force_sum += f;
      force_writes += 1;
      if (std::abs(f) > std::abs(force_peak)) force_peak = f;
      break;
    }
    case 0xFF:
      motor_off = true;
      force = 0x80;
      break;
    default: break;
  }
}

void DriveBoard::update_output() {
  DriveOutput& o = output;
  o.active = !motor_off;
  // Writes of 0x40 and 0x80 give forces 64 and 0: torque 0.25, peak 0.5. In a frame without writes
  // the last force still holds while the motor is on.
  if (force_writes > 0) {
    o.torque = float(double(force_sum) / force_writes / 128.0);
    o.peak = float(force_peak / 128.0);
  } else if (motor_off) {
    o.torque = o.peak = 0;
  } else {
    o.torque = o.peak = float((128 - int32_t(force)) / 128.0);
  }
  o.gain = (gain_reg & 0x80) ? float((gain_reg & 0x7F) / 127.0) : 0.0f;
  o.centring = float(centring_reg / 15.0);
  const int l = vibration_regs[1] * 16 + vibration_regs[0];
  const int r = vibration_regs[3] * 16 + vibration_regs[2];
  // Both halves must be non-zero, which also keeps the division below from a zero period. l = r =
  // 10 gives 1000 / 40 = 25 Hz at strength 10 / 18.
  if (l != 0 && r != 0) {
    o.vibration = float(std::min(r / 18.0, 1.0));
    o.vibration_hz = float(1000.0 / ((l + r) * 2));
  } else {
    o.vibration = o.vibration_hz = 0;
  }
  if (!o.active) o.torque = o.peak = o.vibration = 0;
}

}  // namespace m3
