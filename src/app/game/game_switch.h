#pragma once
// The game switch and the link start, run by the game thread between frames when the menus
// ask (switch_asked): the scene hand-over drained, the combined mode taken out, the old game's
// saved memory kept (unless it ran linked), another set loaded when one is asked for, the
// EEPROM settled and given the arcade settings, and for a linked race this PC's cabinet made
// a host or a joined cabinet with the host's settings block before the board starts again.
#include <cstdint>
#include <string>
#include <vector>

#include "app/shared/link_text.h"

struct CourseSelectShared;
struct FrontEndShared;
struct GameShared;
struct SceneHandOver;
struct SwitchShared;

namespace m3 {
class Model3;
class Special;
}  // namespace m3

namespace net {
class NetLink;
}

// What a switch works on. The references outlive every switch.
struct SwitchPlace {
  m3::Model3& board;
  std::string data_root;    // the sets' data folders lie under it
  std::string save_folder;  // the sets' save folders lie under it
  std::string& board_save;  // the board's set's save folder; follows the set
  FrontEndShared& front;
  GameShared& shared;
  SwitchShared& switching;
  CourseSelectShared& courses;
  SceneHandOver* scenes = nullptr;  // null when the game thread builds its scenes itself
  m3::Special* special = nullptr;   // the combined mode's controller, when there is one
  net::NetLink* link = nullptr;     // the lobby's link: the one a linked race runs on
  std::string last_loaded;          // the set last loaded whole (the board's at the start)
};

struct SwitchOutcome {
  bool loaded_other = false;  // another set was asked for (game_loaded is set)
  bool no_game = false;       // no set loaded: the board holds until a switch loads one
};

// The whole switch; clears switch_asked last. The caller replaces its current scene and asks
// for a fresh start afterwards.
SwitchOutcome game_switch(SwitchPlace& place);

// The link start on a board whose EEPROM is settled: as the host (the 58-byte settings block
// sent to every joined PC) or as a joined cabinet (the host's block taken). True when linked:
// the communication board then runs on the link. False with the text for the menu in error.
bool start_link(m3::Model3& board, net::NetLink& link, bool host, std::string& error);

// EEPROM words 15 and 44 (LINK ID and cabinet byte of both copies) = value, CRC fixed.
void set_link_words(uint16_t* words, uint16_t value);
// The 58 bytes of the settings block (EEPROM bytes 12-69).
std::vector<uint8_t> settings_payload(const uint16_t* words);
