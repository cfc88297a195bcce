#pragma once
// Daytona USA 2's RAM as the program reads and writes it (big-endian): the game table's
// Daytona entries (board/games.h), the special mode and the course graft take their
// addresses from here.
#include <cstdint>

namespace m3::daytona_ram {

constexpr uint32_t kDebugFlags = 0x1001A1;  // low two bits: the view chosen
constexpr uint32_t kGameMode = 0x105005;    // 13 course select, 14..17 the race
constexpr uint32_t kModeStep = 0x105006;
constexpr uint32_t kCounter = 0x105008;       // 4 bytes
constexpr uint32_t kRaceLaps = 0x105014;      // low 16 bits of the word
constexpr uint32_t kDamageOff = 0x105072;     // not 0: damage left alone, a fixed view
constexpr uint32_t kAiLines = 0x105FAC;       // address of eight {line, count} pairs
constexpr uint32_t kAiUpkeep = 0x105FC4;      // 1: the computer-car upkeep applies
constexpr uint32_t kCourseCursor = 0x105FC5;  // the course select's cursor
constexpr uint32_t kLapsByte = 0x105FCD;
constexpr uint32_t kCountdownsRun = 0x1062CD;
constexpr uint32_t kViewWord = 0x106254;
constexpr uint32_t kStartConfig = 0xC24B4;     // 8 bytes
constexpr uint32_t kStandingConfig = 0xC24BC;  // 8 bytes
constexpr uint32_t kDamageTables = 0xC9098;    // 4 bytes a car type
constexpr uint32_t kGridPointer = 0xD9D30;     // address of 40 records of 8 bytes
constexpr uint32_t kGain = 0xDA4F0;            // float
constexpr uint32_t kBoxExitLine = 0xE1898;
constexpr uint32_t kBoxExitLine2 = 0xE18A8;
constexpr uint32_t kSelectPhase = 0x500337;
constexpr uint32_t kSelectCursor = 0x500340;
constexpr uint32_t kCarSlots = 0x501080;
constexpr uint32_t kCarSlotBytes = 0x1000;
constexpr int kCarCount = 40;
constexpr uint32_t kPlayerSlot = 0x737A7C;  // address of the player's car slot

constexpr uint32_t car_slot(int i) { return kCarSlots + kCarSlotBytes * uint32_t(i); }

// Car slot fields.
namespace car {
constexpr uint32_t kX = 0x1C, kY = 0x20, kZ = 0x24;
constexpr uint32_t kSpeed = 0x34;
constexpr uint32_t kHeading = 0x48;
constexpr uint32_t kVx = 0x78, kVy = 0x7C, kVz = 0x80;
constexpr uint32_t kLiftOn = 0x8C, kLift = 0x90;
constexpr uint32_t kDamageState = 0xC8;
constexpr uint32_t kLinePoint = 0x114, kLine = 0x118;
constexpr uint32_t kLapsDone = 0x98;  // slot 0's at 0x501118
constexpr uint32_t kQuad = 0x1A0;
constexpr uint32_t kHoldState = 0x314, kHoldCount = 0x316;
constexpr uint32_t kLateral = 0x318;
constexpr uint32_t kTailState = 0x338, kTailCount = 0x33A;
constexpr uint32_t kDamage = 0x352;
constexpr uint32_t kBox = 0xF4C, kPitState = 0xF4D;
}  // namespace car

}  // namespace m3::daytona_ram
