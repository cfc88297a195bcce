#include "sound/scsp.h"

namespace m3 {

Scsp::Scsp() = default;
void Scsp::reset() {}
void Scsp::sample(int32_t& left, int32_t& right) { left = right = 0; ++samples; }
bool Scsp::midi_in(uint8_t) { return true; }
uint16_t Scsp::read16(uint32_t) { return 0; }
void Scsp::write16(uint32_t, uint16_t, uint16_t) {}
uint16_t Scsp::dsp_encode(int32_t) { return 0; }
int32_t Scsp::dsp_decode(uint16_t) { return 0; }

}  // namespace m3
