#pragma once
// The Model 3 arcade board: the PowerPC with every memory of the board, the devices on its
// buses (I/O chip, interrupt controller, UART and timer, clock chip, PCI, JTAG, EEPROM,
// Real3D, DMA, 53C810, communication board), the sound, music and drive boards, and the
// audio of the current frame. The page tables of ppc::Bus serve RAM, ROM, backup RAM and
// the bank windows; everything else reaches the two decoders, read and write, as aligned
// 64-bit big-endian words under a byte-lane mask.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/board_log.h"
#include "board/cabinet_inputs.h"
#include "board/comm_board.h"
#include "board/dma_controller.h"
#include "board/dma_host.h"
#include "board/eeprom.h"
#include "board/games.h"
#include "board/interrupts.h"
#include "board/jtag.h"
#include "board/pci.h"
#include "board/rtc.h"
#include "board/scsi_controller.h"
#include "board/sys_io.h"
#include "plat/rom_file.h"
#include "ppc/bus.h"
#include "ppc/cpu.h"
#include "sound/drive_board.h"
#include "sound/dsb2.h"
#include "sound/dsbz80.h"
#include "sound/sound_board.h"
#include "real3d/real3d.h"

namespace rec {
class Jit;
}

namespace m3 {

// A sound command or reply byte stamped with the scan line it belongs to.
struct LineByte {
  int32_t line = 0;
  uint8_t byte = 0;
};

// The "sound" thread's block. The board hands over one frame of command bytes with go and
// busy; while busy is set only the thread touches the sound, music and Scud boards and the
// three vectors here. The condition variable serves both directions.
struct SoundWorker {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable cv;
  uint8_t go = 0, busy = 0, quit = 0;
  double busy_seconds = 0;           // time spent mixing since the last collection
  std::vector<LineByte> uart_bytes;  // commands to replay this frame
  std::vector<LineByte> replies;     // the sound board's replies made while mixing
  std::vector<int16_t> samples;      // interleaved stereo samples made
};

// Reads a whole regular file; expected (when not 0) is the size it must have. False leaves out alone.
bool read_file(const std::string& path, std::vector<uint8_t>& out, uint64_t expected);
// The set names a romset.json may carry (they become cache folder names).
bool known_set_name(const std::string& name);

class Model3 : public ppc::Bus {
 public:
  static constexpr uint32_t kRamSize = 0x800000;
  static constexpr uint32_t kCromSize = 0x800000;
  static constexpr uint64_t kCromBankSize = 134217728;
  static constexpr uint64_t kVromSize = 67108864;
  static constexpr uint32_t kBackupSize = 0x20000;
  static constexpr int kLines = kLinesPerFrame;
  static constexpr int kVblankLine = 384;
  static constexpr double kLineRate = m3::kLineRate;
  static constexpr double kFrameRate = m3::kFrameRate;

  // Romset record.
  std::string set_name;
  int32_t step = 0x21;
  uint32_t cpu_hz = 166000000;
  bool rombank2 = false;
  std::string music;
  uint32_t scsi_base = 0xF9000000;
  uint32_t clock_hz = 166000000;
  uint32_t cycles_per_line = 0;

  ppc::Cpu cpu;
  Real3D real3d;
  uint8_t inputs[kCabinetBytes];  // board/cabinet_inputs.h; neutral from the start

  // The devices.
  Eeprom eeprom;
  Rtc rtc;
  Jtag jtag;
  SysIo io;
  CommBoard comm;
  InterruptController irq;
  Pci pci;
  ScsiController scsi;  // steps before 2.0, at scsi_base
  DmaController dma;    // steps 2.0 and later

  // Memories (guest byte order).
  std::vector<uint8_t> ram;
  std::vector<uint8_t> crom;
  plat::RomFile crom_bank;
  std::vector<uint8_t> backup;
  plat::RomFile vrom;
  std::vector<uint8_t> tile_vram, tile_ram, palette;
  uint64_t tile_reg0 = 0;
  uint16_t tile_control = 0;
  uint32_t tile_words[2] = {};
  uint64_t tile_scroll[2] = {};

  uint64_t frame = 0;
  std::vector<uint32_t>* trace = nullptr;
  uint8_t profile = 0;
  double profile_cpu_seconds = 0, profile_sound_seconds = 0, profile_music_seconds = 0, profile_scud_seconds = 0;
  uint64_t profile_frames = 0;
  int32_t line = 0;
  uint8_t real3d_frame_ready = 0;
  std::shared_ptr<rec::Jit> jit;
  std::function<void()> on_real3d_flush;

  // Sound, music and drive boards.
  SoundBoard sound_board;
  float sound_gain = 1.0f;
  Dsb2 dsb2;
  DsbZ80 dsbz80;
  DriveBoard drive;
  bool drive_reply = false;
  DsbZ80 scud_music;
  int32_t scud_tune = 0, scud_tune_playing = 0;
  std::unique_ptr<SoundBoard> scud_sound_board;
  bool scud_failed = false;
  uint64_t scud_samples = 0;
  float scud_gain = 1.0f;
  std::vector<int16_t> scud_buffer;
  uint8_t sound_on = 1;
  std::vector<int16_t> audio;
  double sample_carry = 0;
  uint8_t sound_threaded = 1;
  // settle_eeprom's bounds besides its 400 frames: a stop request (null: none) and the
  // seconds it may take, so that a program that never writes its settings cannot hold up
  // start-up however slowly its frames run.
  const std::atomic<bool>* stop = nullptr;
  double settle_seconds = 30;

  // Access statistics (the DMA masters count their starts).
  uint64_t unmapped_reads = 0, unmapped_writes = 0, dma_words = 0;

  bool crom_log = false;
  uint8_t tune_override = 0;
  uint8_t uart_history[2] = {};
  std::unique_ptr<SoundWorker> worker;
  uint8_t worker_running = 0;
  std::vector<LineByte> uart_bytes;
  std::deque<LineByte> replies_by_line;
  std::deque<uint8_t> replies;
  double worker_wait_seconds = 0, worker_busy_seconds = 0;

  // Watches (M3_RAM_WATCH, M3_ROM_WATCH); a length of 0 is no watch.
  uint32_t ram_watch_address = 0, ram_watch_length = 0;
  uint32_t rom_watch_address = 0, rom_watch_length = 0;
  uint64_t rom_watch_frame = 0;

  uint8_t crom_bank_reg1 = 0;
  uint64_t crom_window1 = 0, crom_window2 = 0;
  uint8_t crom_bank_reg2 = 0;
  uint8_t timer_running = 0;
  uint64_t timer_deadline = 0;
  uint64_t real3d_status = 0;
  uint8_t vblank = 0;

  Model3();
  ~Model3() override;
  Model3(const Model3&) = delete;
  Model3& operator=(const Model3&) = delete;

  // Lifecycle.
  // folder/romset.json: a whole JSON object of at most 1 MB naming a known set, the folder's
  // own name (as written or through a link).
  bool read_romset(const std::string& folder, std::string& error);
  // The chip files fail the load with one line; a missing or damaged music or drive program
  // only leaves that board silent, said in one line on stderr.
  bool load_roms(const std::string& folder, std::string& error);
  void reset();
  void reset_devices();
  void start_jit();
  // backup.bin and eeprom.bin; one that is there but not of its size is moved to
  // "<name>.bad" (one line on stderr) and that memory starts fresh.
  bool load_nvram(const std::string& folder);
  // Writes backup.bin and eeprom.bin through "<file>.tmp", each tried; false with one line
  // naming every file that failed.
  bool save_nvram(const std::string& folder, std::string& error);
  bool save_nvram(const std::string& folder);  // prints the error line itself
  // Runs a board whose EEPROM has no valid settings block until the game has written one
  // (up to kSettleFrames frames, settle_seconds or a stop request); false with a line saying why.
  static constexpr int kSettleFrames = 400;
  bool settle_eeprom(std::string& error);
  void run_frame();

  // The decoders and the slow accessors of ppc::Bus.
  uint64_t read(uint32_t address, uint64_t mask);
  void write(uint32_t address, uint64_t value, uint64_t mask);
  uint8_t slow_read8(uint32_t a) override;
  uint16_t slow_read16(uint32_t a) override;
  uint32_t slow_read32(uint32_t a) override;
  uint64_t slow_read64(uint32_t a) override;
  void slow_write8(uint32_t a, uint8_t v) override;
  void slow_write16(uint32_t a, uint16_t v) override;
  void slow_write32(uint32_t a, uint32_t v) override;
  void slow_write64(uint32_t a, uint64_t v) override;
  void set_crom_bank(uint8_t v);
  void set_crom_bank2(uint8_t v);

  // Devices.
  void set_irq(uint8_t bits, bool on) {
    irq.set(bits, on);
    update_irq_line();
  }
  void update_irq_line() { cpu.irq_line = irq.asserted(); }
  static uint8_t io_in_port(void* board, int port);
  static void io_out_port(void* board, int port, uint8_t v);
  uint8_t uart_pop();
  void sound_command(uint8_t b);

  // The Real3D flush and the transfer both DMA masters make into the Real3D.
  void real3d_flush();
  void real3d_dma(uint32_t source, uint32_t dest, uint32_t bytes, bool reverse);
  // One scan line of sound into out: the sound board, the music boards and, in the special
  // mode, Scud Race's music and sound boards. The fraction of a sample is carried.
  void mix_line(int line_number, std::vector<int16_t>& out);
  // Takes the sound thread's samples and replies of the last frame (waits for it first).
  void collect_sound();
  // Scud Race's sound board in the special mode: made and loaded from folder on first use,
  // fed the 24-bit commands (high byte first); the list is emptied.
  void scud_sound(const std::string& folder, bool active, std::vector<uint32_t>& commands);

 private:
  uint64_t io_read(uint32_t offset, uint64_t mask);
  void io_write(uint32_t offset, uint64_t value, uint64_t mask);
  uint64_t tile_reg_read(uint32_t offset);
  void tile_reg_write(uint32_t offset, uint64_t value, uint64_t mask);
  uint64_t crom_window_read(uint32_t address, uint64_t mask);
  void real3d_mem_write(int memory, uint32_t offset, uint64_t value, uint64_t mask);
  void map_bank_window(uint32_t first_page, uint64_t offset);
  void unmapped_read(uint32_t address, uint64_t mask);
  void unmapped_write(uint32_t address, uint64_t value, uint64_t mask);
  void sound_thread_body();
  void scud_music_line(int line_number, int n, std::vector<int16_t>& out, size_t start);

  // The board as its DMA masters see it. A member rather than a base: the bus's page tables
  // put a second base a megabyte into the object, further than dynamic type checks follow.
  class DmaPort final : public DmaHost {
   public:
    explicit DmaPort(Model3& board) : b_(board) {}
    ppc::Cpu& dma_cpu() override { return b_.cpu; }
    uint32_t dma_read32(uint32_t address) override { return b_.read32(address); }
    void dma_transfer(uint32_t source, uint32_t dest, uint32_t bytes, bool reverse) override {
      b_.real3d_dma(source, dest, bytes, reverse);
    }
    void dma_refresh_irq() override { b_.update_irq_line(); }
    uint32_t dma_clock_hz() const override { return b_.clock_hz; }
    uint32_t dma_real3d_id() const override { return b_.pci.real3d_id; }

   private:
    Model3& b_;
  };
  DmaPort dma_port_{*this};
};

}  // namespace m3
