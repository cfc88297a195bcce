#pragma once
// The per-frame link between cabinets that the communication board uses.
#include <cstdint>

namespace m3 {

class LinkPort {
 public:
  virtual ~LinkPort() = default;
  // This cabinet's number, 1 to 8 (the host is 1).
  virtual int cabinet_number() = 0;
  // Cabinets in the race, 1 to 8.
  virtual int cabinet_count() = 0;
  // Sends this cabinet's byte and block for the frame; fills out_bytes[i] and out_blocks[i]
  // with those of cabinet i + 1 for every cabinet (its own included). False: the link is lost.
  virtual bool exchange(uint32_t frame, uint8_t byte, const uint8_t block[1024], uint8_t out_bytes[],
                        uint8_t out_blocks[][1024]) = 0;
};

}  // namespace m3
