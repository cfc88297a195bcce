// The synthetic test set on the board: boot, the frame loop's interrupts and timer, the
// Real3D transfers of both board generations (display lists, queued and VROM textures),
// sound commands and replies by scan line, the sound and music it plays, the EEPROM
// settings block across a save and a load, and the import of a zip variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "board/eeprom.h"
#include "board/games.h"
#include "board/model3.h"
#include "board_fixture.h"
#include "plat/env.h"
#include "support/forged_zips.h"
#include "synthetic_set/synthetic_set.h"

namespace {

// The program's places are the game table's: one reader's address cannot drift from the other.
constexpr SynthPlaces kDaytonaPlaces = SYNTH_PLACES_DAYTONA;
constexpr SynthPlaces kScudPlaces = SYNTH_PLACES_SCUD;
constexpr bool places_agree(const SynthPlaces& p, const m3::GameProfile& g) {
  const m3::AutopilotLayout& a = g.autopilot;
  return p.mode == g.mode_byte && p.race == g.race_first && p.car == a.car && p.speed == a.push && p.point == a.point &&
         p.line == a.line && p.lines == a.table && p.entries == unsigned(a.entries);
}
static_assert(places_agree(kDaytonaPlaces, *m3::find_game("dayto2pe")));
static_assert(places_agree(kScudPlaces, *m3::find_game("scudplus")));

class Synthetic : public testing::Test {
 protected:
  test_support::TempDir scratch;
  std::string dir = scratch.path;
  std::unique_ptr<m3::Model3> b;
  // Writes the variant's folder, loads and resets a board on it.
  // The folder is dir/[sub/]<set>: a set's folder carries its name.
  void boot(const synth::Variant& v, const std::string& sub = "") {
    std::string error;
    const std::string folder = dir + "/" + (sub.empty() ? "" : sub + "/") + v.set;
    ASSERT_TRUE(synth::write_data_folder(folder, v, error)) << error;
    b = std::make_unique<m3::Model3>();
    ASSERT_TRUE(b->load_roms(folder, error)) << error;
    b->reset();
  }
  uint32_t state(uint32_t off) { return b->read32(SYNTH_STATE + off); }
  float real(uint32_t a) {
    uint32_t w = b->read32(a);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }
  // Frames run with the audio taken away each frame, as the game thread does; returns the
  // stereo samples made.
  uint64_t run(int frames) {
    uint64_t samples = 0;
    for (int i = 0; i < frames; ++i) {
      b->run_frame();
      samples += b->audio.size() / 2;
      b->audio.clear();
    }
    return samples;
  }
  // The command and reply rings as {line, byte} pairs, oldest first (at most 64).
  std::vector<std::pair<uint32_t, uint32_t>> ring(uint32_t off, uint32_t count) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t n = count > SYNTH_RING ? count - SYNTH_RING : 0; n < count; ++n) {
      uint32_t at = off + 8 * (n % SYNTH_RING);
      out.push_back({state(at), state(at + 4)});
    }
    return out;
  }
};

TEST_F(Synthetic, FolderHasTheImportLayout) {
  std::string error;
  ASSERT_TRUE(synth::write_data_folder(dir + "/set", synth::step21(), error)) << error;
  struct File {
    const char* name;
    uint64_t size;
  } files[] = {{"crom.bin", 8388608},      {"crom_bank.bin", 134217728},  {"vrom.bin", 67108864},
               {"snd_prog.bin", 524288},   {"snd_samples.bin", 16777216}, {"dsb_prog.bin", 131072},
               {"dsb_mpeg.bin", 16777216}, {"drive_prog.bin", 65536}};
  std::string manifest;
  for (uint8_t c : test_support::read_bytes(dir + "/set/romset.json")) manifest += char(c);
  for (const File& f : files) {
    struct stat st {};
    ASSERT_EQ(stat((dir + "/set/" + f.name).c_str(), &st), 0) << f.name;
    EXPECT_EQ(uint64_t(st.st_size), f.size) << f.name;
    EXPECT_NE(manifest.find(std::string("\"") + f.name + "\": {\n   \"size\": " + std::to_string(f.size)),
              std::string::npos)
        << f.name;
  }
  // The program sits at the reset vector page, its board block filled in.
  std::vector<uint8_t> crom = test_support::read_bytes(dir + "/set/crom.bin");
  std::vector<uint8_t> image = synth::program_image(synth::step21());
  ASSERT_EQ(crom.size(), 8388608u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), crom.begin() + SYNTH_CROM_OFFSET));
  EXPECT_EQ(ppc::Bus::load32(&crom[SYNTH_CROM_OFFSET]), SYNTH_MAGIC);
  EXPECT_EQ(ppc::Bus::load32(&crom[SYNTH_CROM_OFFSET + SYNTH_C_SCSI_BASE]), 0u);
  EXPECT_EQ(ppc::Bus::load32(synth::program_image(synth::step15()).data() + SYNTH_C_SCSI_BASE), 0xC1000000u);
}

// The long run: by default 10000 frames (M3_SYNTH_FRAMES changes it), threaded sound.
TEST_F(Synthetic, BootsAndRunsLikeAGame) {
  const int frames = int(plat::env_int("M3_SYNTH_FRAMES", 10000));
  boot(synth::step21());
  b->inputs[0] = 0xFE;
  b->inputs[2] = 0x5C;
  b->inputs[3] = 0xA7;
  b->inputs[4] = 0x3D;
  for (int i = 5; i < 13; ++i) b->inputs[i] = uint8_t(0x10 * i + 1);
  uint64_t samples = run(frames);
  EXPECT_TRUE(b->sound_threaded);
  EXPECT_NE(b->worker, nullptr);

  // The fraction of a sample is carried across lines and frames.
  EXPECT_LE(std::fabs(double(samples) - 1.8081 * 424 * frames), 1.0) << samples;

  EXPECT_EQ(state(SYNTH_S_MAGIC), SYNTH_MAGIC);
  EXPECT_EQ(state(SYNTH_S_VBLANKS), uint32_t(frames));
  EXPECT_EQ(state(SYNTH_S_FRAMES), uint32_t(frames));
  EXPECT_EQ(state(SYNTH_S_LINES), uint32_t(frames) * 424);
  // Line 384 raises 0x02 alone; the other lines 0x0C.
  EXPECT_EQ(state(SYNTH_S_VBLANK_PENDING) & 0x0E, 0x02u);
  EXPECT_EQ(state(SYNTH_S_LINE_PENDING) & 0x0E, 0x0Cu);

  // The 1 ms timer: one interrupt every clock_hz / 1000 cycles, the handler's time-base
  // stamps 16600 ticks apart (10 cycles a tick) up to the handler's own path differences.
  const uint64_t period = b->clock_hz / 1000;
  EXPECT_NEAR(double(state(SYNTH_S_TIMERS)), double(b->cpu.cycles) / double(period), 2.0);
  uint32_t n = state(SYNTH_S_TIMERS);
  for (uint32_t k = n - 15; k < n; ++k) {
    uint32_t a = state(SYNTH_S_TIMER_TB + 4 * ((k - 1) % 16)), c = state(SYNTH_S_TIMER_TB + 4 * (k % 16));
    EXPECT_NEAR(double(c - a) * b->cpu.tb_divider, double(period), 200.0) << k;
  }
  // The decrementer: the handler reloads it a few ticks after it passed zero.
  double decs = double(b->cpu.cycles) / (SYNTH_DEC_PERIOD * double(b->cpu.tb_divider));
  EXPECT_NEAR(double(state(SYNTH_S_DECS)), decs, 2.0 + decs * 0.001);

  // Inputs read from the I/O chip, echoed into RAM.
  EXPECT_EQ(state(SYNTH_S_INPUTS), 0xFE5CA73Du);
  EXPECT_EQ(state(SYNTH_S_INPUTS + 4), 0xFFu);
  EXPECT_EQ(state(SYNTH_S_INPUTS + 8), 0x51617181u);
  EXPECT_EQ(state(SYNTH_S_INPUTS + 12), 0x91A1B1C1u);

  // The display list of the last frame, its viewport chain and the texture uploads (the
  // queued ones and the VROM load of frame 1).
  uint32_t last = uint32_t(frames);
  EXPECT_EQ(b->real3d.culling_a[SYNTH_A_STAMP], last);
  EXPECT_EQ(b->real3d.culling_a[0x80 + 7], 0x04000040u);  // the root node's child: the list
  EXPECT_EQ(b->real3d.culling_b[0], 0u);                  // viewport 0, priority 0
  EXPECT_EQ(b->real3d.culling_b[1], 0x800040u);           // the next viewport
  EXPECT_EQ(b->real3d.flushes, uint64_t(frames) + 1);
  EXPECT_EQ(b->real3d.uploads, 2u + uint64_t(frames) / SYNTH_TEXTURE_EVERY);
  EXPECT_EQ(b->dma.starts, 1 + uint64_t(frames) + b->real3d.uploads);
  // The two boot transfers ran before interrupts were on: one done interrupt serves both.
  EXPECT_EQ(state(SYNTH_S_DMA_IRQS), uint32_t(b->dma.starts) - 1);
  EXPECT_EQ(b->unmapped_reads + b->unmapped_writes, 0u);

  // Each command byte is answered with the byte + 1, all but the last two frames' by now.
  uint32_t commands = state(SYNTH_S_COMMANDS), replies = state(SYNTH_S_REPLIES);
  EXPECT_EQ(commands, uint32_t(frames));
  EXPECT_EQ(replies, commands - 2);
  for (uint32_t k = replies - 60; k < replies; ++k)
    EXPECT_EQ(state(SYNTH_S_REPLY_RING + 8 * (k % SYNTH_RING) + 4),
              state(SYNTH_S_COMMAND_RING + 8 * (k % SYNTH_RING) + 4) + 1)
        << k;

  // The settings block the program wrote through the I/O port.
  EXPECT_TRUE(m3::eeprom_settings_valid(b->eeprom.words));
  EXPECT_EQ(state(SYNTH_S_BOOTS), 1u);
  EXPECT_EQ(state(SYNTH_S_EEPROM_VALID), 0u);
}

TEST_F(Synthetic, TexturesAndScriptsOnAStep15Board) {
  boot(synth::step15());
  EXPECT_EQ(b->scsi_base, 0xC1000000u);
  EXPECT_EQ(b->cycles_per_line, 4100u);
  b->sound_on = 0;
  const int frames = 130;
  run(frames);
  EXPECT_EQ(state(SYNTH_S_FRAMES), uint32_t(frames));
  EXPECT_EQ(b->dma.starts, 0u);
  EXPECT_EQ(b->scsi.starts, uint64_t(frames) + 1);
  EXPECT_EQ(state(SYNTH_S_DMA_IRQS), uint32_t(frames) + 1);  // one SCRIPTS interrupt per script
  EXPECT_EQ(b->real3d.culling_a[SYNTH_A_STAMP], uint32_t(frames));
  EXPECT_EQ(b->real3d.uploads, 4u);  // at boot, the VROM load in frame 1, frames 64 and 128

  // The queued texture: a checkerboard of 8 x 8 squares in the 32 x 32 cells at (0, 0); the
  // VROM texture at (64, 0), texel for texel (its bytes are in the Real3D's tile order).
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(b->real3d.sheets[0][y * 2048 + x], ((x / 8 + y / 8) & 1) ? 0x7FFF : 0x1CE7) << x << "," << y;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(b->real3d.sheets[0][y * 2048 + 64 + x], synth::vrom_texel(x, y)) << x << "," << y;
  EXPECT_EQ(b->real3d.sheets[0][32], 0);
  EXPECT_EQ(b->real3d.sheets[0][128], 0);

  // The timer at 100 MHz: 100000 cycles, a time-base tick being 6 cycles.
  EXPECT_EQ(b->cpu.tb_divider, 6u);
  uint32_t n = state(SYNTH_S_TIMERS);
  uint32_t a = state(SYNTH_S_TIMER_TB + 4 * ((n - 2) % 16)), c = state(SYNTH_S_TIMER_TB + 4 * ((n - 1) % 16));
  EXPECT_NEAR(double(c - a) * 6, 100000.0, 200.0);
}

// The sound program keys its slot on for the commands and the DSB2 loops its stream, so the
// frames' audio is never silent after the first command; with the set's sound switched off
// the programs only answer and the frames are silent.
TEST_F(Synthetic, SoundAndMusicAreHeard) {
  for (bool plays : {true, false}) {
    synth::Variant v = synth::step21();
    v.sound_plays = plays;
    boot(v, plays ? "plays" : "quiet");
    b->sound_threaded = 0;
    int quiet_frames = 0, peak = 0;
    for (int f = 0; f < 120; ++f) {  // past the end of the 1.5 s stream: it loops
      b->run_frame();
      int frame_peak = 0;
      for (int16_t x : b->audio) frame_peak = std::max(frame_peak, std::abs(int(x)));
      b->audio.clear();
      quiet_frames += f >= 2 && frame_peak < 500;
      peak = std::max(peak, frame_peak);
    }
    EXPECT_EQ(state(SYNTH_S_REPLIES), state(SYNTH_S_COMMANDS));
    if (plays) {
      EXPECT_EQ(quiet_frames, 0);
      EXPECT_LT(peak, 32767);  // not clipped
      EXPECT_TRUE(b->sound_board.scsp[0].slots[0].active);
      EXPECT_TRUE(b->dsb2.playing);
      EXPECT_EQ(b->dsb2.play_start, 0x1000u);
      EXPECT_EQ(b->dsb2.loop_start, 0x1000u);
      EXPECT_LE(b->dsb2.uart.size(), 1u);  // the music program drains the command bytes
    } else {
      EXPECT_EQ(peak, 0);
      EXPECT_FALSE(b->dsb2.playing);
    }
    b.reset();
  }
}

// A reply the sound board makes while line L is mixed: read at line L + 1 of the same frame
// with inline sound; with the sound thread the frame is mixed one frame later and the reply
// handed back after it, so the CPU reads it at line L + 1 two frames after the command. The
// sound thread's own stamps give L.
TEST_F(Synthetic, ReplyLinesInlineAndThreaded) {
  std::vector<std::pair<uint32_t, uint32_t>> replies[2], commands[2];
  std::vector<int32_t> made;  // line L of each reply, as the sound thread stamped it
  for (int threaded = 0; threaded < 2; ++threaded) {
    boot(synth::step21(), threaded ? "t" : "i");
    b->sound_threaded = uint8_t(threaded);
    for (int f = 0; f < 40; ++f) {
      b->run_frame();
      b->audio.clear();
      if (threaded)
        for (const m3::LineByte& r : b->replies_by_line) made.push_back(r.line);
    }
    EXPECT_EQ(b->worker != nullptr, bool(threaded));
    commands[threaded] = ring(SYNTH_S_COMMAND_RING, state(SYNTH_S_COMMANDS));
    replies[threaded] = ring(SYNTH_S_REPLY_RING, state(SYNTH_S_REPLIES));
  }
  ASSERT_EQ(commands[0], commands[1]);
  ASSERT_EQ(replies[0].size(), commands[0].size());
  ASSERT_EQ(replies[1].size() + 2, commands[1].size());
  ASSERT_GE(made.size(), replies[1].size());
  for (size_t k = 0; k < replies[1].size(); ++k) {
    uint32_t sent = commands[0][k].first, frame = sent / 424;
    EXPECT_GE(uint32_t(made[k]), sent % 424) << k;
    EXPECT_EQ(replies[0][k].first, frame * 424 + made[k] + 1) << k;
    EXPECT_EQ(replies[1][k].first, (frame + 2) * 424 + made[k] + 1) << k;
    EXPECT_EQ(replies[1][k].second, replies[0][k].second) << k;
  }
}

TEST_F(Synthetic, SettingsBlockSurvivesSaveAndLoad) {
  boot(synth::step21());
  b->sound_on = 0;
  run(3);
  ASSERT_EQ(state(SYNTH_S_BOOTS), 1u);
  ASSERT_TRUE(m3::eeprom_settings_valid(b->eeprom.words));
  std::string save = dir + "/save";
  ASSERT_EQ(mkdir(save.c_str(), 0755), 0);
  std::string error;
  ASSERT_TRUE(b->save_nvram(save, error)) << error;

  auto again = std::make_unique<m3::Model3>();
  ASSERT_TRUE(again->load_roms(dir + "/dayto2pe", error)) << error;
  EXPECT_TRUE(again->load_nvram(save));
  EXPECT_TRUE(m3::eeprom_settings_valid(again->eeprom.words));
  again->reset();
  again->sound_on = 0;
  b = std::move(again);
  run(3);
  EXPECT_EQ(state(SYNTH_S_EEPROM_VALID), 1u);  // the program found its block through the port
  EXPECT_EQ(state(SYNTH_S_BOOTS), 2u);
  EXPECT_TRUE(m3::eeprom_settings_valid(b->eeprom.words));

  // settle_eeprom on a blank EEPROM: the program writes the block within its 400 frames.
  std::fill(std::begin(b->eeprom.words), std::end(b->eeprom.words), 0xFFFF);
  ASSERT_TRUE(b->settle_eeprom(error)) << error;
  EXPECT_TRUE(m3::eeprom_settings_valid(b->eeprom.words));
  EXPECT_EQ(b->frame, 0u);
}

// The mode byte's course (0, attract from frame 60, the race on START there only) and the toy
// course: the line table and its points as the table of corners says, the car standing on
// the start until the race, then moving at its speed float, turned by the steering byte.
TEST_F(Synthetic, ModeByteAndToyCourse) {
  const SynthCourse courses[] = SYNTH_COURSES;
  const SynthCourse& course = courses[0];
  for (bool scud : {false, true}) {
    SCOPED_TRACE(scud ? "step 1.5" : "step 2.1");
    synth::Variant v = scud ? synth::step15() : synth::step21();
    v.sound_plays = false;
    boot(v, scud ? "s" : "d");
    const SynthPlaces& p = scud ? kScudPlaces : kDaytonaPlaces;
    auto mode = [&] { return b->ram[p.mode]; };
    b->inputs[0] &= ~SYNTH_START_BIT;  // START before the attract mode: no race
    run(3);
    EXPECT_EQ(mode(), 0);

    // The line table: entry 0 is course 0, the rest empty; the car's line is entry 0's.
    const uint32_t table = b->read32(p.lines), line = b->read32(table), count = b->read32(table + 4);
    EXPECT_EQ(table, p.table);
    EXPECT_EQ(b->read32(p.line), line);
    for (uint32_t e = 1; e < p.entries; ++e) EXPECT_EQ(b->read64(table + 8 * e), 0u) << e;
    // Points at most 4 apart along the edges, every corner one of them, in order.
    ASSERT_GT(count, course.corners);
    uint32_t corner = 0;
    for (uint32_t i = 0; i < count; ++i) {
      float x = real(line + 28 * i), z = real(line + 28 * i + 8);
      float nx = real(line + 28 * ((i + 1) % count)), nz = real(line + 28 * ((i + 1) % count) + 8);
      ASSERT_LE(std::hypot(nx - x, nz - z), float(SYNTH_POINT_SPACING)) << i;
      ASSERT_GT(std::hypot(nx - x, nz - z), 1.0f) << i;
      if (corner < course.corners && x == course.corner[corner][0] && z == course.corner[corner][1]) ++corner;
    }
    EXPECT_EQ(corner, course.corners);
    EXPECT_EQ(real(p.car + 28), float(course.corner[0][0]));
    EXPECT_EQ(real(p.car + 36), float(course.corner[0][1]));
    EXPECT_EQ(real(p.speed), 0.0f);

    b->inputs[0] |= SYNTH_START_BIT;
    int attract_at = 0;
    for (int f = 3; f < 70 && !attract_at; ++f) {
      run(1);
      if (mode() == SYNTH_MODE_ATTRACT) attract_at = int(state(SYNTH_S_FRAMES));
    }
    EXPECT_EQ(attract_at, SYNTH_ATTRACT_FRAME);
    run(5);
    EXPECT_EQ(mode(), SYNTH_MODE_ATTRACT);
    EXPECT_EQ(real(p.car + 36), 0.0f);  // standing until the race

    b->inputs[0] &= ~SYNTH_START_BIT;
    run(2);
    b->inputs[0] |= SYNTH_START_BIT;
    ASSERT_EQ(mode(), p.race);
    EXPECT_EQ(real(p.speed), 1.0f);
    // Centred steering: straight up the first edge (+z) at one unit a frame, the point
    // offset following.
    float z0 = real(p.car + 36);
    run(40);
    EXPECT_EQ(real(p.car + 28), 0.0f);
    EXPECT_NEAR(real(p.car + 36) - z0, 40.0f, 0.01f);
    EXPECT_EQ(b->read32(p.point) % 28, 0u);
    EXPECT_NEAR(double(b->read32(p.point) & 0xFFFF) / 28, real(p.car + 36) / 4, 0.51);
    // A speed written by the host is the car's; a steering byte above 0x80 turns towards -x.
    uint32_t two = 0x40000000u;
    b->write32(p.speed, two);
    b->inputs[5] = 0xC0;
    run(20);
    EXPECT_EQ(real(p.speed), 2.0f);
    EXPECT_LT(real(p.car + 28), -1.0f);
    EXPECT_GT(real(p.car + 36) - z0, 40.0f + 30.0f);
    b->inputs[5] = 0x80;
    run(10);
    EXPECT_EQ(mode(), p.race);  // the race lasts
    b.reset();
  }
}

// The variant packed into zips with forged CRC-32s, imported, loaded and run.
TEST_F(Synthetic, ImportedFromForgedZips) {
  std::string zips = dir + "/zips", data = dir + "/data", error;
  ASSERT_EQ(mkdir(zips.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
  ASSERT_TRUE(
      forge::make_set_folder("dayto2pe", synth::program_image(synth::step21()), SYNTH_CROM_OFFSET, zips, data, error))
      << error;
  b = std::make_unique<m3::Model3>();
  ASSERT_TRUE(b->load_roms(data + "/dayto2pe", error)) << error;
  b->reset();
  b->sound_on = 0;  // the forged sound chips hold no program
  run(20);
  EXPECT_EQ(state(SYNTH_S_MAGIC), SYNTH_MAGIC);
  EXPECT_EQ(state(SYNTH_S_FRAMES), 20u);
  EXPECT_EQ(b->real3d.culling_a[SYNTH_A_STAMP], 20u);
}

// The game's own command bytes (0x10 + frame mod 64) reach the DSB1 too: its program takes and
// drops them, and only AF 6F n plays a tune.
TEST_F(Synthetic, Dsb1DropsTheGameCommandsAndPlaysOnlyItsTuneCommand) {
  boot(synth::step15());
  for (int f = 0; f < 130; ++f) b->run_frame();
  EXPECT_GE(state(SYNTH_S_COMMANDS), 64u);
  EXPECT_EQ(b->dsbz80.mode, 0);
  EXPECT_LE(b->dsbz80.uart.size(), 1u);
  for (uint8_t x : {0xAF, 0x6F, 0x07}) b->dsbz80.uart.push_back(x);
  for (int f = 0; f < 3; ++f) b->run_frame();
  EXPECT_EQ(b->dsbz80.mode, 1);
  EXPECT_EQ(b->dsbz80.start_addr, 0x1000u + 3 * SYNTH_TUNE_SPACING * 216);  // 216-byte frames
}

}  // namespace
