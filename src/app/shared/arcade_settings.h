#pragma once
// The two games' operator settings between ui::Settings and the settings block of the
// board's EEPROM image (64 words; the block at byte 12, its copy at byte 70).
#include <cstdint>
#include <string>

#include "ui/settings.h"

struct ArcadeSettings {
  ui::DaytonaSettings daytona;
  ui::ScudSettings scud;
};

// The working copy made from the settings record.
ArcadeSettings working_arcade_settings(const ui::Settings& s);

// Block taken from a valid image (coin setting forced to free play, given set); false when the
// image holds no valid settings block.
bool take_daytona_from_eeprom(const uint16_t* words, ui::DaytonaSettings& out);
bool take_scud_from_eeprom(const uint16_t* words, ui::ScudSettings& out);

// One block into both copies of a valid image, CRC fixed; nothing when the image is not valid.
void put_daytona_settings_into_eeprom(uint16_t* words, const ui::DaytonaSettings& d);
void put_scud_settings_into_eeprom(uint16_t* words, const ui::ScudSettings& s);

// By the set's arcade block (board/games.h): Scud Race Plus the Scud block, both Daytona USA 2
// sets the Daytona block. A
// block not given is first taken from the image (and becomes given); when that is impossible
// nothing is written.
void put_arcade_settings_into_eeprom(ArcadeSettings& working, const std::string& set_name, uint16_t* words);

// Each working block that is given while the record's is not goes into the record.
void take_arcade_settings_from_eeprom(const ArcadeSettings& working, ui::Settings& s);
