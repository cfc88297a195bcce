// One video frame of the board: 424 scan lines with their interrupts, a CPU slice per line
// split at the 1 ms timer, one line of audio, then the link and drive boards. Sound is mixed
// line by line here (M3_SOUND_INLINE) or, by default, one frame later on the "sound" thread,
// with the command bytes and replies stamped with their scan lines.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "board/model3.h"
#include "board/switches.h"
#include "plat/system.h"

namespace m3 {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

inline int16_t clamp16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

// Stereo sample pairs per scan line: 1.8081 * 24390.2439 lines a second gives 44100 a second, or
// about 766.6 for a frame of 424 lines.
constexpr double kSamplesPerLine = 1.8081;
constexpr uint64_t kScudSoundTail = 176400;  // samples rendered after the last command (4 s)

}  // namespace

// The quit flag is set under the mutex so the sound thread cannot miss it between its test and its
// wait. The join has to come before the members that mix_line uses are destroyed.
Model3::~Model3() {
  if (worker) {
    {
      std::lock_guard<std::mutex> lock(worker->mutex);
      worker->quit = 1;
    }
    worker->cv.notify_all();
    if (worker->thread.joinable()) worker->thread.join();
  }
}

void Model3::scud_music_line(int j, int n, std::vector<int16_t>& out, size_t start) {
  // The course graft marks two of the DSB2's streams; while one of them plays, Scud Race's
  // tune plays in its place, at the level the DSB2 would have played it.
  bool marked = dsb2.playing && dsb2.play_start != 0 &&
                (dsb2.play_start == dsb2.mute_start[0] || dsb2.play_start == dsb2.mute_start[1]);
  // Only the first marked stream picks scud_tune. The second still counts as marked for the gain
  // but asks for tune 0, so the change sends a 0 while the gain stays tied to the DSB2's.
  int32_t wanted = dsb2.playing && dsb2.play_start != 0 && dsb2.play_start == dsb2.mute_start[0] ? scud_tune : 0;
  if (wanted != scud_tune_playing) {
    if (scud_music.time < 66150) {
      scud_music.reset_and_play(wanted);
    } else {
      for (uint8_t b : {uint8_t(0xAF), uint8_t(0x6F), uint8_t(wanted)})
        scud_music.timed.push_back({scud_music.time, b});
      scud_music.last_command = scud_music.time;
    }
    scud_tune_playing = wanted;
    std::printf("music: Scud race tune %d (frame %llu, line %d)\n", wanted, (unsigned long long)frame, j);
  }
  scud_music.gain = marked ? 2.0f * dsb2.gain * dsb2.muted_volume : 0.0f;
  scud_music.run(n, out, start);
}

void Model3::mix_line(int j, std::vector<int16_t>& out) {
  // A line cannot hold a fraction of a sample, so the rest is carried over: from a carry of 0 the
  // first line gets 1 sample and leaves 0.8081, the next totals 2.6162 and gets 2.
  double total = sample_carry + kSamplesPerLine;
  int n = int(total);
  sample_carry = total - n;
  size_t start = out.size() / 2;
  Clock::time_point t0;
  if (profile) t0 = Clock::now();
  sound_board.run(n, out);
  if (profile) profile_sound_seconds += seconds_since(t0);
  // The gain is applied before the music boards run, so here it scales the sound board alone; the
  // Scud board gets it in its own mix below.
  if (sound_gain < 0.999f)
    for (size_t i = start * 2; i < out.size(); ++i) out[i] = int16_t(int(out[i] * sound_gain));
  Clock::time_point t1;
  if (profile) t1 = Clock::now();
  dsb2.run(n, out, start);
  dsbz80.run(n, out, start);
  if (!scud_music.program.empty()) scud_music_line(j, n, out, start);
  if (profile) {
    t0 = Clock::now();
    profile_music_seconds += std::chrono::duration<double>(t0 - t1).count();
  }
  SoundBoard* scud = scud_sound_board.get();
  // The second board is run only while timed bytes wait or its tail lasts; scud_sound sets
  // scud_samples back to 0 with each command.
  if (scud && scud->injected && (!scud->timed.empty() || scud_samples < kScudSoundTail)) {
    scud_buffer.clear();
    scud->run(n, scud_buffer);
    scud_samples += uint64_t(n);
    size_t count = std::min(scud_buffer.size(), out.size() - start * 2);
    for (size_t i = 0; i < count; ++i)
      out[start * 2 + i] = clamp16(out[start * 2 + i] + int(scud_buffer[i] * sound_gain * scud_gain));
  }
  if (profile) profile_scud_seconds += seconds_since(t0);
}

void Model3::sound_thread_body() {
  plat::set_thread_name("sound");
  (void)plat::parse_cpu_list(board_switches().sound_cpu);  // read for the record; the thread is not pinned
  SoundWorker& w = *worker;
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    // The mutex is free only during the wait and the mix. While mixing, the busy flag keeps
    // collect_sound off the samples and replies; a go that arrives together with quit is still
    // served.
    w.cv.wait(lock, [&] { return w.go || w.quit; });
    if (!w.go && w.quit) return;
    w.go = 0;
    lock.unlock();
    Clock::time_point t0 = Clock::now();
    size_t next = 0;
    for (int j = 0; j < kLines; ++j) {
      // Bytes stamped after the last line (none are expected) go in with it rather than be lost.
      while (next < w.uart_bytes.size() && (w.uart_bytes[next].line <= j || j == kLines - 1)) {
        uint8_t b = w.uart_bytes[next++].byte;
        sound_board.input.push_back(b);
        if (!dsb2.program.empty()) dsb2.uart.push_back(b);
        if (!dsbz80.program.empty()) dsbz80.uart.push_back(b);
      }
      mix_line(j, w.samples);
      while (!sound_board.replies.empty()) {
        w.replies.push_back({j, sound_board.replies.front()});
        sound_board.replies.pop_front();
      }
    }
    double spent = seconds_since(t0);
    lock.lock();
    w.busy = 0;
    w.busy_seconds += spent;
    w.cv.notify_all();
  }
}

void Model3::collect_sound() {
  if (!worker_running || !worker) return;
  SoundWorker& w = *worker;
  std::unique_lock<std::mutex> lock(w.mutex);
  // The CPU has already run its frame beside the worker, so this waits only for what is left of
  // the mix.
  if (w.busy) {
    Clock::time_point t0 = Clock::now();
    w.cv.wait(lock, [&] { return !w.busy; });
    worker_wait_seconds += seconds_since(t0);
  }
  audio.insert(audio.end(), w.samples.begin(), w.samples.end());
  w.samples.clear();
  worker_busy_seconds += w.busy_seconds;
  w.busy_seconds = 0;
  for (const LineByte& r : w.replies) replies_by_line.push_back(r);
  w.replies.clear();
}

void Model3::run_frame() {
  if (profile) profile_frames += 1;
  // The sound mode is decided per frame; a change drops what was pending.
  bool want_worker = sound_threaded && sound_on;
  if (bool(worker_running) != want_worker) {
    uart_bytes.clear();
    replies_by_line.clear();
    replies.clear();
    worker_running = want_worker;
  }
  if (worker_running) {
    if (!worker) {
      worker = std::make_unique<SoundWorker>();
      worker->thread = std::thread([this] { sound_thread_body(); });
    }
    {
      std::lock_guard<std::mutex> lock(worker->mutex);
      // The swap hands over the bytes gathered during the last frame. What comes back is the
      // worker's used list, emptied below before the CPU can add new ones.
      worker->uart_bytes.swap(uart_bytes);
      worker->go = 1;
      worker->busy = 1;
    }
    worker->cv.notify_all();
    uart_bytes.clear();
  }

  line = 0;
  for (int l = 0; l < kLines; ++l) {
    while (!replies_by_line.empty() && replies_by_line.front().line < l) {
      replies.push_back(replies_by_line.front().byte);
      replies_by_line.pop_front();
    }
    if (l == kVblankLine) {
      irq.pending |= 0x02;
      vblank = 1;
    } else {
      irq.pending |= 0x0C;
      if (l == 0) vblank = 0;
    }
    update_irq_line();
    Clock::time_point cpu_start;
    if (profile) cpu_start = Clock::now();
    uint64_t target = cpu.cycles + cycles_per_line;
    while (cpu.cycles < target) {
      uint64_t to = target;
      // The slice stops at the timer's deadline so the interrupt is raised inside the line. The
      // next deadline counts from the old one, not from cpu.cycles, so overruns do not add up.
      if (timer_running && timer_deadline < to) to = timer_deadline;
      cpu.run(to);
      if (trace) trace->push_back(cpu.pc);
      if (timer_running && cpu.cycles >= timer_deadline) {
        irq.pending |= 0x40;
        update_irq_line();
        timer_deadline += clock_hz / 1000;
      }
    }
    if (profile) profile_cpu_seconds += seconds_since(cpu_start);
    if (sound_on && !worker_running) mix_line(l, audio);
    line += 1;
  }
  while (!replies_by_line.empty()) {
    replies.push_back(replies_by_line.front().byte);
    replies_by_line.pop_front();
  }
  // Collecting after the leftovers are flushed keeps the new replies queued, so the next frame
  // releases them line by line.
  collect_sound();
  comm.end_frame();
  comm.log_frame_writes();
  drive.run_frame(kFrameRate, inputs[kCabinetWheel]);
  frame += 1;
}

void Model3::scud_sound(const std::string& folder, bool active, std::vector<uint32_t>& commands) {
  // Switching off keeps the board loaded but stops mix_line from running it; the next active call
  // finds injected false and resets it.
  if (!active || !sound_on) {
    if (scud_sound_board) scud_sound_board->injected = false;
    commands.clear();
    return;
  }
  if (!scud_sound_board && !scud_failed) {
    auto b = std::make_unique<SoundBoard>();
    std::string error;
    if (b->load(folder, error)) {
      scud_sound_board = std::move(b);
    } else {
      std::fprintf(stderr, "Scud's sound board: %s\n", error.c_str());
      scud_failed = true;
    }
  }
  if (SoundBoard* s = scud_sound_board.get()) {
    if (!s->injected) {
      s->reset_and_send({0xA0, 0x00, 0x02});
      scud_samples = 0;
    }
    for (uint32_t c : commands) {
      // A command goes out as its low three bytes, highest first: 0xA01234 becomes A0, 12, 34.
      // While timed bytes still wait, new ones take the last one's time so that they cannot
      // overtake it.
      for (int shift = 16; shift >= 0; shift -= 8) {
        uint8_t b = uint8_t(c >> shift);
        if (s->timed.empty()) s->input.push_back(b);
        else s->timed.push_back({s->timed.back().time, b});
      }
      scud_samples = 0;
    }
  }
  commands.clear();
}

}  // namespace m3
