#pragma once
// What each game is: the sets this board runs, their names, and the places in their RAM and
// display lists that the program reads, with the few board facts those readers share (the
// program ROM's window, the frame timing). Every reader of a game-specific address or a set
// name goes through this table. Header only and free of the board's types, so the scene
// builder and the recompiler can use it without linking the board.
#include <cstdint>
#include <string_view>

#include "board/daytona_ram.h"

namespace m3 {

// Where the board shows the program ROM to the PowerPC: its top 8 MB.
constexpr uint32_t kProgramRomBase = 0xFF800000;
constexpr uint32_t kProgramRomWindow = 0x800000;

// The board's timing.
constexpr int kLinesPerFrame = 424;
constexpr double kLineRate = 24390.243902439026;
constexpr double kFrameRate = 57.52416014726185;  // kLineRate / kLinesPerFrame

enum class GameId : uint8_t { DaytonaPowerEdition, DaytonaBattleOnTheEdge, ScudRacePlus, ScudRace };
// The family decides the program's RAM layout.
enum class GameFamily : uint8_t { Daytona, Scud };
// Which of the settings record's arcade blocks the game's EEPROM holds.
enum class ArcadeBlock : uint8_t { None, Daytona, Scud };

// The test autopilot's view of the player's car, the racing line and the speed push.
struct AutopilotLayout {
  uint32_t car;    // the player's car record (position at +28 and +36)
  uint32_t line;   // racing-line pointer
  uint32_t point;  // racing-line point index
  uint32_t table;  // the game's steering table
  int entries;
  uint32_t push;  // the speed the push adds to
};

struct GameProfile {
  GameId id;
  GameFamily family;
  std::string_view set;    // the set's name: its data, save and cache folder name
  std::string_view title;  // the window title's game name
  bool offered;            // a game the program offers (the settings' `game`)
  ArcadeBlock arcade_block;
  bool scsi_at_f9;                // on a step 1.5 board its SCSI controller stays at 0xF9000000 (else 0xC1000000)
  uint32_t mode_byte;             // RAM address of the game's mode byte
  uint8_t course_select;          // the mode byte's value on the course select screen; 0 none
  uint8_t race_first, race_last;  // mode byte values of a race; 0, 0 none
  AutopilotLayout autopilot;
  uint32_t course_root_node;  // the display-list node of the course's scenery; 0 none
};

namespace game_data {
// The player's car is Daytona's first car slot.
constexpr AutopilotLayout kDaytonaAutopilot = {daytona_ram::car_slot(0),
                                               daytona_ram::car_slot(0) + daytona_ram::car::kLine,
                                               daytona_ram::car_slot(0) + daytona_ram::car::kLinePoint,
                                               daytona_ram::kAiLines,
                                               8,
                                               daytona_ram::car_slot(0) + daytona_ram::car::kSpeed};
constexpr AutopilotLayout kScudAutopilot = {0x181200, 0x1812F0, 0x1812FC, 0x104F2C, 4, 0x181234};
constexpr uint32_t kDaytonaModeByte = daytona_ram::kGameMode;
constexpr uint32_t kScudModeByte = 0x104005;
constexpr uint32_t kDaytonaCourseRoot = 0x557FE;
}  // namespace game_data

// The sets a romset.json may name. The Scud Race sets other than Plus are the parent set and
// its regional versions, whose chips the Plus set shares.
inline constexpr GameProfile kGames[] = {
    {GameId::DaytonaPowerEdition, GameFamily::Daytona, "dayto2pe", "Daytona USA 2", true, ArcadeBlock::Daytona, false,
     game_data::kDaytonaModeByte, 13, 14, 17, game_data::kDaytonaAutopilot, game_data::kDaytonaCourseRoot},
    {GameId::DaytonaBattleOnTheEdge, GameFamily::Daytona, "daytona2", "Daytona USA 2", false, ArcadeBlock::Daytona,
     false, game_data::kDaytonaModeByte, 0, 14, 17, game_data::kDaytonaAutopilot, game_data::kDaytonaCourseRoot},
    {GameId::ScudRacePlus, GameFamily::Scud, "scudplus", "Scud Race Plus", true, ArcadeBlock::Scud, false,
     game_data::kScudModeByte, 17, 19, 21, game_data::kScudAutopilot, 0},
    {GameId::ScudRace, GameFamily::Scud, "scud", "Scud Race", false, ArcadeBlock::None, true, game_data::kScudModeByte,
     0, 0, 0, game_data::kScudAutopilot, 0},
    {GameId::ScudRace, GameFamily::Scud, "scudau", "Scud Race", false, ArcadeBlock::None, true,
     game_data::kScudModeByte, 0, 0, 0, game_data::kScudAutopilot, 0},
    {GameId::ScudRace, GameFamily::Scud, "scuddx", "Scud Race", false, ArcadeBlock::None, true,
     game_data::kScudModeByte, 0, 0, 0, game_data::kScudAutopilot, 0},
    {GameId::ScudRace, GameFamily::Scud, "scuddxo", "Scud Race", false, ArcadeBlock::None, true,
     game_data::kScudModeByte, 0, 0, 0, game_data::kScudAutopilot, 0},
};

// The profile of a set by name; null for a set this board does not know.
constexpr const GameProfile* find_game(std::string_view set) {
  for (const GameProfile& g : kGames)
    if (g.set == set) return &g;
  return nullptr;
}

constexpr const GameProfile& game(GameId id) {
  for (const GameProfile& g : kGames)
    if (g.id == id) return g;
  return kGames[0];
}

// The games the program offers, in the order it offers them (the first is the default).
inline constexpr const GameProfile& kFirstGame = kGames[0];

// True when the mode byte shows a race of this game.
constexpr bool in_race(const GameProfile& g, uint8_t mode) {
  return g.race_first != 0 && mode >= g.race_first && mode <= g.race_last;
}

}  // namespace m3
