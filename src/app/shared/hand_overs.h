#pragma once
// The records between the game thread and the picture loop: the picture records, the texture
// sheets, the cabinet inputs and the drive board's outputs.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/shared/handover.h"
#include "board/cabinet_inputs.h"
#include "sound/drive_board.h"

struct HandOvers {
  PictureRecord* records = nullptr;  // three, rotated by picture
  PictureHandOver picture;
  std::vector<uint16_t> sheet_copies[2];  // the texture sheets, 2097152 texels each
  std::mutex texture_mutex;
  std::atomic<uint64_t> sheet_changes{0};
  uint8_t cabinet[m3::kCabinetBytes];  // neutral from the start
  std::mutex input_mutex;              // cabinet and drive_copy
  m3::DriveOutput drive_copy{};
  std::atomic<bool> course_select_shown{false}, race_running{false};
  std::atomic<uint64_t> shot_frame_taken{0};  // the picture loop's last shot frame

  HandOvers() { m3::set_neutral_cabinet(cabinet); }
};
