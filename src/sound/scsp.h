#pragma once
// One SCSP sound chip: 32 PCM/noise slots with envelopes and LFOs, a 128-step effect DSP,
// a MIDI input FIFO and output, three timers, an interrupt controller and a register DMA.
#include <cstdint>
#include <functional>

namespace m3 {

struct ScspTables;

// One low-frequency oscillator of a slot.
struct ScspLfo {
  uint16_t phase = 0;
  uint16_t phase_step = 0;
  const int32_t* wave = nullptr;   // one of the eight 256-entry waveforms
  const int32_t* scale = nullptr;  // one of the 8 x 256 depth tables of its kind
  int32_t value = 4096;            // the output for the current phase >> 8 (4096 = 1.0)
  int32_t index = -1;              // phase >> 8 that value belongs to; -1 = to compute
};

// One slot (voice): its sixteen register words and its playing state.
struct ScspSlot {
  uint16_t regs[16] = {};
  bool active = false;
  bool backwards = false;
  uint32_t cur_addr = 0;  // 20.12 samples from SA
  uint32_t nxt_addr = 0;
  uint32_t step = 0;
  int32_t eg_volume = 0;  // 16-bit fraction, 0x3FF0000 full
  int32_t eg_ar = 0, eg_d1r = 0, eg_d2r = 0, eg_rr = 0;
  int32_t eg_dl = 0;
  int32_t eg_state = 3;  // 0 attack, 1 decay 1, 2 decay 2, 3 release
  bool eg_hold = false;
  ScspLfo plfo, alfo;
  // Level and pan factors from words 6, 10 and 11, kept current by register writes.
  int32_t send_level = 0;                   // DSP send (IMXL, TL)
  int32_t left_level = 0, right_level = 0;  // direct (DISDL, DIPAN, TL)
  int32_t ring_level = 0;                   // ring entry (TL)
  int32_t efx_left = 0, efx_right = 0;      // effect return of efreg[slot] (EFSDL, EFPAN)
};

class Scsp {
 public:
  enum { kAttack = 0, kDecay1 = 1, kDecay2 = 2, kRelease = 3 };

  uint8_t* ram = nullptr;  // sound memory, big-endian words; set by the owner before reset
  uint32_t ram_mask = 0x7FFFF;
  std::function<void(int)> on_irq;           // interrupt level 0-7
  std::function<void(uint8_t)> on_midi_out;  // bytes written to MOBUF

  ScspSlot slots[32];
  uint16_t regs[24] = {};  // 0x400-0x42E
  int16_t ring[128] = {};  // recent slot outputs (0x600-0x6FE)
  uint8_t bufptr = 0;
  uint32_t rbp = 0, rbl = 8192;
  int16_t coef[64] = {};
  uint16_t madrs[32] = {};
  uint16_t mpro[128 * 4] = {};
  int32_t temp[128] = {};
  int32_t mems[32] = {};
  int32_t mixs[16] = {};
  int16_t efreg[16] = {};
  int16_t exts[2] = {};
  uint32_t dec = 0;
  bool dsp_stopped = true;
  int last_step = 0;
  uint8_t midi_fifo[32] = {};
  uint8_t midi_write = 0, midi_read = 0;
  int32_t timer_left[3] = {-1, -1, -1};
  uint8_t monitor_slot = 0;
  uint16_t monitor = 0;
  int irq_level = 0;
  uint64_t samples = 0;
  uint32_t noise = 1;
  bool dma_running = false;

  Scsp();
  Scsp(const Scsp&) = delete;
  Scsp& operator=(const Scsp&) = delete;

  // Builds the tables on first use, clears the chip and lowers a signalled interrupt.
  void reset();
  // One 44.1 kHz output sample (not clamped).
  void sample(int32_t& left, int32_t& right);
  // Puts a byte into the MIDI input FIFO; false (byte not taken) while the FIFO is full.
  bool midi_in(uint8_t byte);
  bool midi_full() const { return ((midi_write + 1) & 31) == midi_read; }
  bool midi_empty() const { return midi_write == midi_read; }
  uint16_t read16(uint32_t offset);
  void write16(uint32_t offset, uint16_t value, uint16_t mask);

  // Float format of the DSP's sound-memory words (exposed for tests).
  static uint16_t dsp_encode(int32_t value);
  static int32_t dsp_decode(uint16_t word);

 private:
  const ScspTables* tables_ = nullptr;

  // The DSP program decoded once per change of its words, coefficients, address table or ring
  // length through write16 (mpro, coef and madrs are read here only when that happens).
  struct DspOp {  // 24 bytes: both chips' programs stay in the first-level cache
    uint32_t flags;
    uint32_t addr_add;   // MADRS + NXADR
    uint16_t addr_mask;  // TABLE ? 0xFFFF : ring length - 1
    int16_t y_coef;      // COEF >> 3
    uint16_t src;        // INPUTS source: byte offset of mems[i], mixs[i] or zero_ in the chip
    uint8_t src_shift;   // 12 for a mixer (<< 4), else 8
    uint8_t tra, twa, iwa, ewa, ysel;
    int8_t b_sign;  // B's factor: 0 with ZERO, -1 with NEGB, else 1
  };
  const int32_t zero_ = 0;  // EXTS inputs
  DspOp ops_[128];
  int op_count_ = 0;       // steps that run
  bool ops_cut_ = false;   // a step with IRA above 0x31 ends every run early
  bool ops_dirty_ = true;  // program, coefficients, address table or ring length changed
  void decode_dsp();

  void key_on(int s);
  void compute_step(ScspSlot& slot);
  void compute_lfos(ScspSlot& slot);
  int32_t update_slot(int s, int16_t& ring_entry);
  int32_t envelope(ScspSlot& slot);
  void update_slot_reg(int s, uint32_t offset);
  void update_levels(ScspSlot& slot);
  void common_written(uint32_t offset);
  void run_dsp();
  void run_dma();
  void evaluate_irq();
};

}  // namespace m3
