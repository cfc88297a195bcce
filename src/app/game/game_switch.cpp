// The game switch and the link start.
#include "app/game/game_switch.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "app/shared/arcade_settings.h"
#include "app/shared/combined_shared.h"
#include "app/shared/front_end.h"
#include "app/game/game_loop.h"
#include "app/shared/handover.h"
#include "board/eeprom.h"
#include "board/model3.h"
#include "graft/install.h"
#include "graft/race_driver.h"
#include "net/net_link.h"
#include "plat/system.h"

namespace {

constexpr int kBlock = 12;  // the settings block's first byte; its copy is at 70
constexpr int kCopy = 70;
constexpr int kLinkIdOffset = 18;  // in the block: LINK ID, then the cabinet number minus 1

void put_arcade_settings(SwitchPlace& p) {
  std::lock_guard<std::mutex> lock(p.front.settings_mutex);
  put_arcade_settings_into_eeprom(p.front.working_arcade, p.board.set_name, p.board.eeprom.words);
}

// The set's data folder loaded; the recompiler follows when the board has one.
bool load_set(SwitchPlace& p, const std::string& id, std::string& error) {
  if (!p.board.load_roms(p.data_root + "/" + id, error)) return false;
  if (p.board.jit) p.board.start_jit();
  return true;
}

void unlink_board(m3::Model3& board) {
  board.comm.link_on = 0;
  board.comm.link = nullptr;
}

}  // namespace

void set_link_words(uint16_t* words, uint16_t value) {
  words[15] = value;
  words[44] = value;
  words[3] = m3::eeprom_settings_crc(words);
}

std::vector<uint8_t> settings_payload(const uint16_t* words) {
  std::vector<uint8_t> out(net::kStartPayload);
  for (size_t i = 0; i < out.size(); ++i) out[i] = m3::eeprom_byte(words, kBlock + int(i));
  return out;
}

bool start_link(m3::Model3& board, net::NetLink& link, bool host, std::string& error) {
  error.clear();
  uint16_t* words = board.eeprom.words;
  if (host) {
    if (!m3::eeprom_settings_valid(words)) {
      error = "this PC's arcade settings are not made yet";
      return false;
    }
    set_link_words(words, 0x0100);
    if (!link.start(settings_payload(words), error)) return false;
  } else {
    // The lobby took only a whole block; a link handed over without one has no settings to run.
    const std::vector<uint8_t>& payload = link.start_payload;
    if (payload.size() != net::kStartPayload || link.number < 2 || link.number > link.count) {
      error = "link: a bad start from the host";
      return false;
    }
    static const char kHeader[] = "M3SEGA";
    for (int i = 0; i < 6; ++i) m3::eeprom_set_raw_byte(words, i, uint8_t(kHeader[i]));
    for (size_t i = 0; i < payload.size(); ++i) {
      m3::eeprom_set_raw_byte(words, kBlock + int(i), payload[i]);
      m3::eeprom_set_raw_byte(words, kCopy + int(i), payload[i]);
    }
    set_link_words(words, uint16_t(0x0200 | ((link.number - 1) & 0xFF)));
  }
  board.comm.link_on = 1;
  board.comm.link = &link;
  std::printf("link: cabinet %d of %d\n", link.cabinet_number(), link.cabinet_count());
  return true;
}

SwitchOutcome game_switch(SwitchPlace& p) {
  m3::Model3& board = p.board;
  SwitchOutcome out;
  // 1-3: nothing of the old game's frames, graft or course select stays.
  if (p.scenes) drain_scene_hand_over(*p.scenes);
  if (p.special) {
    m3::scud_graft::remove_if_installed(board, p.special->install_record);
    *p.special = m3::Special();
  }
  board.tune_override = 0;
  board.dsb2.mute_start[0] = board.dsb2.mute_start[1] = 0;
  board.dsb2.muted = false;
  p.courses.select_state.store(0);
  p.courses.select_frames_left.store(-1);

  // 4: a board that ran linked played the host's settings: its saved memory is not this PC's.
  const int phase = p.shared.link_phase.load();
  const bool held = p.shared.no_game.load();
  if (phase == 2 || phase == 3) {
    unlink_board(board);
    if (p.link) p.link->close();
    p.shared.link_phase.store(0);
  } else if (!held) {
    board.save_nvram(p.board_save);
  }

  // 5-6: the set asked for. A board holding after two failed loads takes any set asked for,
  // or tries its last set again.
  std::string id;
  {
    std::lock_guard<std::mutex> lock(p.front.settings_mutex);
    id.swap(p.front.pending_game);
  }
  if (held && id.empty()) id = p.last_loaded;
  if (!id.empty() && (held || id != board.set_name)) {
    const std::string old = held ? p.last_loaded : board.set_name;
    const auto began = std::chrono::steady_clock::now();
    std::string error;
    bool ok = load_set(p, id, error);
    if (!ok) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::string again;
      ok = id != old && load_set(p, old, again);
      if (!ok) {
        if (id != old) std::fprintf(stderr, "%s\n", again.c_str());
        // Half a set is in the board now: it holds, runs nothing and saves nothing until a set
        // loads whole.
        {
          std::lock_guard<std::mutex> lock(p.switching.error_mutex);
          p.switching.load_error = error;
        }
        p.shared.no_game.store(true);
        p.switching.load_failed.store(true);
        if (phase == 1) {
          // No race runs on it: the link goes, so the other PCs are not left waiting.
          if (p.link) p.link->close();
          {
            std::lock_guard<std::mutex> lock(p.switching.error_mutex);
            p.switching.link_error = "no game is loaded";
          }
          p.shared.link_phase.store(0);
          p.switching.link_failed.store(true);
        }
        out.no_game = true;
        p.front.switch_asked.store(false);
        return out;
      }
    }
    p.shared.no_game.store(false);
    p.last_loaded = board.set_name;
    p.board_save = p.save_folder + "/" + board.set_name;
    plat::make_folders(p.board_save);
    for (auto& v : p.courses.view_latch) v.store(0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("game: %s (loaded in %.1f s)\n", board.set_name.c_str(), seconds);
    {
      std::lock_guard<std::mutex> lock(p.switching.error_mutex);
      p.switching.loaded_game = board.set_name;
    }
    out.loaded_other = true;
  }

  // 7-10: the set's own saved memory, settled, never a link cabinet from a save, with this
  // PC's arcade settings.
  board.load_nvram(p.board_save);
  if (!m3::eeprom_settings_valid(board.eeprom.words)) {
    std::string error;
    if (!board.settle_eeprom(error)) std::fprintf(stderr, "%s\n", error.c_str());
  }
  if (m3::eeprom_settings_valid(board.eeprom.words)) {
    const int link_id = m3::eeprom_byte(board.eeprom.words, kBlock + kLinkIdOffset);
    if (link_id != 0) {
      std::printf("%s: LINK ID %d saved: SINGLE again\n", board.set_name.c_str(), link_id);
      m3::eeprom_settings_set_byte(board.eeprom.words, kLinkIdOffset, 0);
      board.reset();
    }
  }
  put_arcade_settings(p);

  // 11-12: the link board starts unlinked; a race asked for links it now.
  board.comm.lost = 0;
  board.comm.exchange_frame = 0;
  if (phase == 1) {
    std::string error;
    if (p.link && start_link(board, *p.link, p.switching.link_host.load(), error)) {
      p.shared.link_phase.store(2);
    } else {
      if (p.link) p.link->close();
      if (!p.link) error = "link: no link";
      unlink_board(board);
      board.load_nvram(p.board_save);
      put_arcade_settings(p);
      {
        std::lock_guard<std::mutex> lock(p.switching.error_mutex);
        p.switching.link_error = menu_link_text(error);
      }
      p.shared.link_phase.store(0);
      p.switching.link_failed.store(true);
    }
  }

  // 13-14. The menus adopt a loaded set only now, once its arcade settings are taken.
  board.reset();
  if (out.loaded_other) p.switching.game_loaded.store(true);
  p.shared.board_live.store(false);
  p.front.switch_asked.store(false);
  return out;
}
