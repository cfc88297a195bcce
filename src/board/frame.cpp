// One video frame of the board: 424 scan lines with their interrupts, a CPU slice per line
// split at the 1 ms timer, one line of audio, then the link and drive boards.
#include "board/model3.h"

namespace m3 {

void Model3::mix_line(int, std::vector<int16_t>& out) {
  double total = sample_carry + 1.8081;
  int n = int(total);
  sample_carry = total - n;
  size_t start = out.size() / 2;
  sound_board.run(n, out);
  if (sound_gain < 0.999f)
    for (size_t i = start * 2; i < out.size(); ++i) out[i] = int16_t(int(out[i] * sound_gain));
  dsb2.run(n, out, start);
  dsbz80.run(n, out, start);
}

void Model3::run_frame() {
  // Sound is mixed on this thread, line by line.
  worker_running = 0;
  line = 0;
  for (int l = 0; l < kLines; ++l) {
    while (!replies_by_line.empty() && replies_by_line.front().line < l) {
      replies.push_back(replies_by_line.front().byte);
      replies_by_line.pop_front();
    }
    if (l == kVblankLine) {
      irq_pending |= 0x02;
      vblank = 1;
    } else {
      irq_pending |= 0x0C;
      if (l == 0) vblank = 0;
    }
    update_irq_line();
    uint64_t target = cpu.cycles + cycles_per_line;
    while (cpu.cycles < target) {
      uint64_t to = target;
      if (timer_running && timer_deadline < to) to = timer_deadline;
      cpu.run(to);
      if (trace) trace->push_back(cpu.pc);
      if (timer_running && cpu.cycles >= timer_deadline) {
        irq_pending |= 0x40;
        update_irq_line();
        timer_deadline += clock_hz / 1000;
      }
    }
    if (sound_on) mix_line(l, audio);
    line += 1;
  }
  while (!replies_by_line.empty()) {
    replies.push_back(replies_by_line.front().byte);
    replies_by_line.pop_front();
  }
  comm.end_frame();
  comm.log_frame_writes();
  drive.run_frame(kFrameRate, inputs[5]);
  frame += 1;
}

}  // namespace m3
