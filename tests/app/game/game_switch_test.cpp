// The game switch and the link start on boards running the synthetic sets: Daytona USA 2's
// (dayto2pe) and Scud Race Plus's (scudplus), with real links on loopback for the host.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/shared/arcade_settings.h"
#include "app/shared/combined_shared.h"
#include "app/shared/front_end.h"
#include "app/game/game_loop.h"
#include "app/game/game_switch.h"
#include "board/eeprom.h"
#include "board/model3.h"
#include "net/net_link.h"
#include "support/raw_peer.h"
#include "support/temp_dir.h"
#include "synthetic_set/synthetic_set.h"

namespace {

using test_support::read_bytes;

// Even EEPROM bytes are the high half of their word, so byte 30 is words[15] >> 8 and the cabinet
// byte after it is the low half. The tests below therefore check both at once: 0x0201 in word 15
// is LINK ID 2 and cabinet byte 1.
constexpr int kLinkId = 12 + 18;  // EEPROM byte of the LINK ID in the first copy

// Lays the words out as eeprom.bin stores them, low byte first. An EEPROM byte n thus sits at file
// offset n ^ 1: byte 12, the high half of word 6, is found at offset 13.
std::vector<uint8_t> image_of(const uint16_t* words) {
  std::vector<uint8_t> out(128);
  for (int k = 0; k < 64; ++k) {
    out[2 * k] = uint8_t(words[k]);
    out[2 * k + 1] = uint8_t(words[k] >> 8);
  }
  return out;
}

// A board with dayto2pe loaded, its EEPROM settled and saved, and the shared records a switch
// reads and writes. The place refers to these members, so a test can change a record before asking
// and read the result from it afterwards. The switch runs on the test's own thread and is finished
// when ask returns.
class GameSwitch : public testing::Test {
 protected:
  test_support::TempDir dir;
  // Both paths are built from dir, so they must stay declared after it.
  std::string data = dir / "data", saves = dir / "save";
  std::unique_ptr<m3::Model3> board = std::make_unique<m3::Model3>();
  std::string board_save;
  FrontEndShared front;
  GameShared shared;
  SwitchShared switching;
  CourseSelectShared courses;
  net::NetLink link;
  std::unique_ptr<SwitchPlace> place;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(synth::write_data_folder(data + "/dayto2pe", synth::step21(), error)) << error;
    ASSERT_TRUE(synth::write_data_folder(data + "/scudplus", synth::step15(), error)) << error;
    ASSERT_TRUE(board->load_roms(data + "/dayto2pe", error)) << error;
    board->sound_threaded = 0;
    board_save = saves + "/dayto2pe";
    std::filesystem::create_directories(board_save);
    board->load_nvram(board_save);
    board->reset();
    // The save folder is new and holds no eeprom.bin, so the settings block has to be made here
    // before anything can be saved.
    ASSERT_TRUE(board->settle_eeprom(error)) << error;
    // The two games get different difficulties, 3 and 2, so a test can tell whose settings were
    // put into the EEPROM.
    front.working_arcade.daytona.given = true;
    front.working_arcade.daytona.difficulty = 3;
    front.working_arcade.scud.given = true;
    front.working_arcade.scud.difficulty = 2;
    // The file gets the settled block without the arcade settings above. They are put in only when
    // a switch loads the EEPROM, which is why file_with_settings adds them to the file's words.
    ASSERT_TRUE(board->save_nvram(board_save, error)) << error;
    place = std::make_unique<SwitchPlace>(SwitchPlace{*board, data, saves, board_save, front, shared, switching,
                                                      courses, nullptr, nullptr, &link, "dayto2pe"});
  }

  // An empty name asks for a restart of the set in place. Phase 0 is play alone, 1 a link asked
  // for, 2 and 3 a linked race. The name is written under its mutex before switch_asked is raised,
  // so whoever sees the flag finds the name ready.
  SwitchOutcome ask(const std::string& game, int phase = 0) {
    {
      std::lock_guard<std::mutex> lock(front.settings_mutex);
      front.pending_game = game;
    }
    shared.link_phase.store(phase);
    front.switch_asked.store(true);
    return game_switch(*place);
  }
  std::string link_error() {
    std::lock_guard<std::mutex> lock(switching.error_mutex);
    return switching.link_error;
  }
  void write_eeprom_file(const std::vector<uint8_t>& image) {
    ASSERT_TRUE(test_support::write_bytes(board_save + "/eeprom.bin", image.data(), image.size()));
  }
  // The EEPROM a failed start leaves: the file's, with this PC's arcade settings.
  std::vector<uint8_t> file_with_settings() {
    std::vector<uint8_t> f = read_bytes(board_save + "/eeprom.bin");
    uint16_t words[64];
    for (int k = 0; k < 64; ++k) words[k] = uint16_t(f[2 * k] | f[2 * k + 1] << 8);
    // Works on a copy, so the settings the test gave stay as they were.
    ArcadeSettings working = front.working_arcade;
    put_arcade_settings_into_eeprom(working, board->set_name, words);
    return image_of(words);
  }
};

TEST_F(GameSwitch, SameGameReloadsTheSavedMemoryAndStartsAgain) {
  // What the board holds goes to disk first, then comes back with the arcade settings.
  m3::eeprom_settings_set_byte(board->eeprom.words, 0, 0x5A);
  // A stray program counter and a course select under way show what the restart clears: the
  // counter must come back as 0xFFF00100, the state 2 as 0 and the 40 frames left as -1.
  board->cpu.pc = 0x1234;
  courses.select_state.store(2);
  courses.select_frames_left.store(40);
  testing::internal::CaptureStdout();
  SwitchOutcome o = ask("dayto2pe");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(o.loaded_other);
  EXPECT_FALSE(switching.game_loaded.load());
  // A restart of the same set reads no ROMs again, so no load is reported and game_loaded stays
  // false.
  EXPECT_EQ(out.find("game: "), std::string::npos) << out;
  EXPECT_EQ(m3::eeprom_byte(board->eeprom.words, 12), 0x5A);
  EXPECT_EQ(read_bytes(board_save + "/eeprom.bin")[13], 0x5A);  // byte 12 is word 6's high byte
  EXPECT_EQ(m3::eeprom_byte(board->eeprom.words, 12 + 21), 3);  // Daytona's difficulty
  EXPECT_TRUE(m3::eeprom_settings_valid(board->eeprom.words));
  EXPECT_EQ(board->cpu.pc, 0xFFF00100u);
  EXPECT_EQ(courses.select_state.load(), 0);
  EXPECT_EQ(courses.select_frames_left.load(), -1);
  EXPECT_FALSE(front.switch_asked.load());
  EXPECT_TRUE(front.pending_game.empty());
}

TEST_F(GameSwitch, AnotherSetLoadsWithItsOwnSaveFolderAndSettings) {
  // Taken before the switch, because the board's words are replaced by the new set's while these
  // must end up in the old set's folder.
  const std::vector<uint8_t> old_image = image_of(board->eeprom.words);
  testing::internal::CaptureStdout();
  SwitchOutcome o = ask("scudplus");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(o.loaded_other);
  EXPECT_TRUE(switching.game_loaded.load());
  EXPECT_EQ(board->set_name, "scudplus");
  EXPECT_EQ(board_save, saves + "/scudplus");
  EXPECT_NE(out.find("game: scudplus (loaded in "), std::string::npos) << out;
  EXPECT_EQ(read_bytes(saves + "/dayto2pe/eeprom.bin"), old_image);
  ASSERT_TRUE(m3::eeprom_settings_valid(board->eeprom.words));  // settled for the new set
  EXPECT_EQ(m3::eeprom_byte(board->eeprom.words, 12 + 21), 2);  // Scud's difficulty
  EXPECT_FALSE(front.switch_asked.load());

  // And back: Scud's saved memory lands in its own folder.
  ask("dayto2pe");
  EXPECT_EQ(board->set_name, "dayto2pe");
  EXPECT_TRUE(std::filesystem::exists(saves + "/scudplus/eeprom.bin"));
}

TEST_F(GameSwitch, ASetThatDoesNotLoadLeavesTheOldOneLoaded) {
  // The set's folder is still there but one ROM file is gone, so the load fails partway and the
  // switch has to go back to the old set.
  std::filesystem::remove(data + "/scudplus/crom.bin");
  testing::internal::CaptureStderr();
  ask("scudplus");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("crom.bin"), std::string::npos) << err;
  EXPECT_EQ(board->set_name, "dayto2pe");
  EXPECT_EQ(board_save, saves + "/dayto2pe");
  // True although the set name is unchanged: the old set was loaded from its files again, unlike
  // in a plain restart.
  EXPECT_TRUE(switching.game_loaded.load());
  EXPECT_FALSE(shared.no_game.load());
  EXPECT_TRUE(m3::eeprom_settings_valid(board->eeprom.words));
}

TEST_F(GameSwitch, BothSetsFailingHoldTheBoardUntilOneLoads) {
  std::filesystem::rename(data + "/scudplus/crom.bin", dir / "scud_crom.bin");
  // With this file gone too, going back to the old set fails as well. The files are moved rather
  // than deleted so that one can be put back at the end.
  std::filesystem::rename(data + "/dayto2pe/vrom.bin", dir / "day_vrom.bin");
  testing::internal::CaptureStderr();
  SwitchOutcome o = ask("scudplus");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(o.no_game);
  EXPECT_TRUE(shared.no_game.load());
  EXPECT_TRUE(switching.load_failed.load());
  {
    // The error kept for the player names the file missing from the set that was asked for.
    std::lock_guard<std::mutex> lock(switching.error_mutex);
    EXPECT_NE(switching.load_error.find("crom.bin"), std::string::npos) << switching.load_error;
  }
  EXPECT_FALSE(front.switch_asked.load());

  // Held, the loop runs no frame.
  int frames = 0, delays = 0;
  GameHooks hooks;
  // The clock stands still, so the frames are left unpaced below: once the hold ends, a single
  // step must be enough to run one.
  hooks.now = [] { return 100.0; };
  hooks.delay_precise = [](uint64_t) {};
  hooks.delay = [&](uint32_t) { ++delays; };
  hooks.frame = [&](int) { ++frames; };
  shared.window_mode.store(1);
  shared.unthrottled = true;
  GameLoop loop(shared, hooks);
  for (int i = 0; i < 5; ++i) loop.step();
  EXPECT_EQ(frames, 0);
  // Each held step waits once instead of running a frame.
  EXPECT_EQ(delays, 5);

  // A switch while held saves nothing over the last good set's saved memory.
  const std::vector<uint8_t> before = read_bytes(board_save + "/eeprom.bin");
  board->eeprom.words[6] ^= 0xFFFF;  // whatever the half-loaded board holds stays off the disk
  // A linked race asked for meanwhile fails at once and lets its link go.
  std::string error;
  ASSERT_TRUE(link.host(test_support::free_race_port(), "dayto2pe", error)) << error;
  testing::internal::CaptureStderr();
  // Phase 1 without a loaded game: the link fails before any start is sent, the phase returns to 0
  // and the listening socket is closed.
  ask("", 1);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(shared.no_game.load());
  EXPECT_EQ(read_bytes(saves + "/dayto2pe/eeprom.bin"), before);
  EXPECT_TRUE(switching.link_failed.load());
  EXPECT_EQ(link_error(), "no game is loaded");
  EXPECT_EQ(shared.link_phase.load(), 0);
  EXPECT_EQ(link.listen_socket, -1);
  EXPECT_FALSE(std::filesystem::exists(saves + "/scudplus/eeprom.bin"));

  // The old set back in place: a plain restart loads it whole and the board runs again.
  std::filesystem::rename(dir / "day_vrom.bin", data + "/dayto2pe/vrom.bin");
  testing::internal::CaptureStdout();
  // The empty name retries the set in place. As the board is only half loaded, this restart does
  // read the ROMs, and so it prints the "game:" line that a plain one leaves out.
  o = ask("");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(o.no_game);
  EXPECT_FALSE(shared.no_game.load());
  EXPECT_EQ(board->set_name, "dayto2pe");
  EXPECT_NE(out.find("game: dayto2pe"), std::string::npos) << out;
  // The same loop that was held runs its first frame now, with nothing else reset.
  loop.step();
  EXPECT_EQ(frames, 1);
}

TEST_F(GameSwitch, ASavedLinkIdLoadsAsASingleCabinet) {
  m3::eeprom_settings_set_byte(board->eeprom.words, 18, 2);
  m3::eeprom_settings_set_byte(board->eeprom.words, 19, 1);
  write_eeprom_file(image_of(board->eeprom.words));
  board->eeprom.words[15] = 0x0201;  // what the board holds now is saved over the file first
  // Word 44 is the second copy's pair: bytes 88 and 89 are 70 + 18 and 70 + 19, as 30 and 31 are
  // 12 + 18 and 12 + 19 in the first.
  board->eeprom.words[44] = 0x0201;
  // Words written directly leave the checksum in word 3 stale, so it is made again or the block
  // would not count as valid.
  board->eeprom.words[3] = m3::eeprom_settings_crc(board->eeprom.words);
  testing::internal::CaptureStdout();
  ask("");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("dayto2pe: LINK ID 2 saved: SINGLE again\n"), std::string::npos) << out;
  // The two copies of the 58-byte block start at bytes 12 and 70, and both must be changed alike.
  for (int copy : {12, 70}) {
    EXPECT_EQ(m3::eeprom_byte(board->eeprom.words, copy + 18), 0) << copy;
    EXPECT_EQ(m3::eeprom_byte(board->eeprom.words, copy + 19), 1) << copy;  // the cabinet byte stays
  }
  EXPECT_TRUE(m3::eeprom_settings_valid(board->eeprom.words));
}

TEST_F(GameSwitch, AHostWithoutASettingsBlockFails) {
  std::filesystem::remove(board_save + "/eeprom.bin");
  // Word 0 holds the first two letters of the "M3SEGA" mark, so clearing it makes the whole block
  // invalid.
  board->eeprom.words[0] = 0;  // nothing valid to save either
  board->settle_seconds = 0;   // the game gets no time to write its block
  switching.link_host.store(true);
  std::string error;
  ASSERT_TRUE(link.host(test_support::free_race_port(), "dayto2pe", error)) << error;
  testing::internal::CaptureStderr();
  ask("", 1);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(switching.link_failed.load());
  EXPECT_EQ(link_error(), "this PC's arcade settings are not made yet");
  EXPECT_EQ(shared.link_phase.load(), 0);
  EXPECT_EQ(link.listen_socket, -1);
  EXPECT_EQ(board->comm.link, nullptr);
}

TEST_F(GameSwitch, AHostSendsItsSettingsBlockAsCabinetOne) {
  const int port = test_support::free_race_port();
  std::string error, join_error;
  ASSERT_TRUE(link.host(port, "dayto2pe", error)) << error;
  net::NetLink client;
  // Joining waits for the host's answer, so it runs on its own thread while this one accepts.
  std::thread t([&] { EXPECT_TRUE(client.join("127.0.0.1", port, "dayto2pe", join_error)) << join_error; });
  EXPECT_TRUE(link.accept_one(10000, error)) << error;
  // Both ends have finished joining before the start is asked for, so the host counts two
  // cabinets.
  t.join();
  switching.link_host.store(true);
  testing::internal::CaptureStdout();
  ask("", 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("link: cabinet 1 of 2\n"), std::string::npos) << out;
  EXPECT_EQ(shared.link_phase.load(), 2);
  EXPECT_FALSE(switching.link_failed.load());
  // The host is LINK ID 1 with cabinet byte 0, in both copies.
  EXPECT_EQ(board->eeprom.words[15], 0x0100);
  EXPECT_EQ(board->eeprom.words[44], 0x0100);
  EXPECT_TRUE(m3::eeprom_settings_valid(board->eeprom.words));
  EXPECT_EQ(board->comm.link_on, 1);
  EXPECT_EQ(board->comm.link, &link);
  EXPECT_EQ(link.listen_socket, -1);

  ASSERT_TRUE(client.wait_start(10000, error)) << error;
  EXPECT_EQ(client.number, 2);
  EXPECT_EQ(client.count, 2);
  // One copy of the block, bytes 12 to 69, is what travels. It carries the host's own link bytes,
  // which each joined cabinet replaces with its own.
  ASSERT_EQ(client.start_payload.size(), 58u);
  for (int i = 0; i < 58; ++i) EXPECT_EQ(client.start_payload[i], m3::eeprom_byte(board->eeprom.words, 12 + i)) << i;
  EXPECT_EQ(client.start_payload[18], 1);
  EXPECT_EQ(client.start_payload[19], 0);
}

TEST_F(GameSwitch, AJoinedCabinetRunsTheHostsSettings) {
  std::vector<uint8_t> payload(58);
  // The values run from 0x30 to 0x69 without a repeat, so a byte put in the wrong place shows.
  for (int i = 0; i < 58; ++i) payload[i] = uint8_t(0x30 + i);
  // Filled in by hand as a received start would leave them; link_host is not set, so the switch
  // takes the joining side.
  link.start_payload = payload;
  link.number = 3;
  link.count = 3;
  testing::internal::CaptureStdout();
  ask("", 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("link: cabinet 3 of 3\n"), std::string::npos) << out;
  EXPECT_EQ(shared.link_phase.load(), 2);
  const uint16_t* w = board->eeprom.words;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m3::eeprom_byte(w, i), uint8_t("M3SEGA"[i]));
  for (int copy : {12, 70})
    for (int i = 0; i < 58; ++i)
      if (i != 18 && i != 19) {
        EXPECT_EQ(m3::eeprom_byte(w, copy + i), payload[i]) << copy << " " << i;
      }
  // Cabinet 3 gets LINK ID 2 and cabinet byte 2, its number less one, in place of the host's two
  // bytes.
  EXPECT_EQ(w[15], 0x0202);
  EXPECT_EQ(w[44], 0x0202);
  EXPECT_TRUE(m3::eeprom_settings_valid(w));
  EXPECT_EQ(board->comm.link, &link);
  // This PC's own saved memory keeps LINK ID 0 (word 15's high byte, stored second).
  EXPECT_EQ(read_bytes(board_save + "/eeprom.bin")[2 * 15 + 1], 0);
}

TEST_F(GameSwitch, AStartWithoutAWholeBlockRestoresTheSavedEeprom) {
  // No block, one byte short and one byte over: only exactly 58 bytes are taken.
  for (size_t n : {size_t(0), size_t(57), size_t(59)}) {
    SCOPED_TRACE(n);
    link.start_payload.assign(n, 0x77);
    link.number = 2;
    link.count = 2;
    // The passes share one fixture, so the flag is cleared or a later pass could succeed on an
    // earlier failure.
    switching.link_failed.store(false);
    ask("", 1);
    EXPECT_TRUE(switching.link_failed.load());
    EXPECT_EQ(link_error(), "a bad start from the host");
    EXPECT_EQ(shared.link_phase.load(), 0);
    EXPECT_EQ(board->comm.link, nullptr);
    EXPECT_EQ(board->comm.link_on, 0);
    EXPECT_EQ(image_of(board->eeprom.words), file_with_settings());
  }
}

TEST_F(GameSwitch, AFailedHostStartReloadsTheEeprom) {
  // The client hangs up before the start: the host's start fails on it.
  const int port = test_support::free_race_port();
  std::string error;
  ASSERT_TRUE(link.host(port, "dayto2pe", error)) << error;
  {
    // The client lives only in this block; leaving it closes the connection.
    net::NetLink client;
    std::string join_error;
    std::thread t([&] { EXPECT_TRUE(client.join("127.0.0.1", port, "dayto2pe", join_error)) << join_error; });
    EXPECT_TRUE(link.accept_one(10000, error)) << error;
    t.join();
  }
  ASSERT_EQ(link.clients.size(), 1u);
  // Without this wait the start could be sent before the hang-up arrives, and the host would take
  // the client as still there.
  ASSERT_TRUE(test_support::readable_within(link.clients[0], 10000));  // its hang-up has come
  switching.link_host.store(true);
  ask("", 1);
  EXPECT_TRUE(switching.link_failed.load());
  // The host is cabinet 1, so its first client is cabinet 2.
  EXPECT_EQ(link_error(), "cabinet 2 left");
  EXPECT_EQ(shared.link_phase.load(), 0);
  EXPECT_EQ(image_of(board->eeprom.words), file_with_settings());
  EXPECT_EQ(board->eeprom.words[15] >> 8, 0);
}

TEST_F(GameSwitch, LeavingALinkedRaceSavesNothing) {
  for (int phase : {2, 3}) {
    SCOPED_TRACE(phase);
    const std::vector<uint8_t> saved = read_bytes(board_save + "/eeprom.bin");
    // Set again in each pass, since the switch before it cleared them.
    board->comm.link_on = 1;
    board->comm.link = &link;
    board->comm.lost = 1;
    set_link_words(board->eeprom.words, 0x0201);  // the host's settings as cabinet 2
    // Differs from this PC's difficulty of 3, so a 3 afterwards proves the host's settings are
    // gone.
    m3::eeprom_settings_set_byte(board->eeprom.words, 21, 0);
    ask("", phase);
    EXPECT_EQ(read_bytes(board_save + "/eeprom.bin"), saved);
    EXPECT_EQ(shared.link_phase.load(), 0);
    EXPECT_EQ(board->comm.link, nullptr);
    EXPECT_EQ(board->comm.link_on, 0);
    EXPECT_EQ(board->comm.lost, 0);
    EXPECT_EQ(m3::eeprom_byte(board->eeprom.words, kLinkId), 0);
    EXPECT_EQ(m3::eeprom_byte(board->eeprom.words, 12 + 21), 3);  // this PC's difficulty again
  }
}

// The prefix is cut only as the exact text "link: " with its space at the very start; "link:"
// alone and a later "link: " stay whole.
TEST(LinkText, OnlyALeadingLinkPrefixGoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"link: the host left", "the host left"},
      {"link: ", ""},
      {"link:", "link:"},
      {"links: x", "links: x"},
      {"a link: b", "a link: b"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(menu_link_text(in), out) << in;
}

}  // namespace
