#pragma once
// The synthetic test set: a data folder laid out the way the ROM import writes it, holding a
// small PowerPC program of our own (start.S, synth.c) that boots on the board like a game, and
// a sound program that answers each command byte (sound_echo.s). Large chips are sparse files.
// What the program does and where it reports it: layout.h and README.md.
#include <cstdint>
#include <string>
#include <vector>

#include "synthetic_set/layout.h"

namespace scud_courses {
struct Options;  // scud_courses.h (kept out of here: its names meet X11's macros)
}

namespace synth {

struct Variant {
  std::string set = "dayto2pe";  // the name the manifest carries (the board's set name)
  std::string step = "2.1";
  uint32_t cpu_mhz = 166;
  std::string music = "dsb2";  // "dsb2" or "dsbz80"
  bool rombank2 = true;
  uint32_t scsi_base = 0;            // 0: Real3D transfers through the DMA controller; else the 53C810 window
  bool busy = false;                 // no idle loop: the CPU works until each vertical blank
  bool calls = false;                // with busy: that work is calls through a table of small functions
  bool sound_plays = true;           // the sound program keys a slot on for the commands and the DSB2 loops
                                     // its stream (else the sound program only answers, the music board idles)
  bool course = false;               // the racing course (layout.h) in place of the test picture
  uint32_t course_faults = 0;        // SYNTH_FLAG_NO_SPECIAL, SYNTH_FLAG_KIND_IN_A
  int persona = SYNTH_PERSONA_NONE;  // a game's title sequence to play (layout.h), apart from set
  bool bad_crc = false;              // the settings block is written with a wrong CRC
  // A half of the combined set: crom.bin holds the made-up Daytona tables (a dayto2pe set, whose
  // program then runs combined.c's flow) or the made-up Scud tables (a scud... set).
  bool combined = false;
};

// Step 2.1 at 166 MHz with the DSB2, as Daytona USA 2.
Variant step21();
// Step 1.5 at 100 MHz with the DSB1 and the 53C810 at 0xC1000000, as Scud Race Plus.
Variant step15();

// The PowerPC image from 0xFFF00000 (crom.bin offset 0x700000) with the board block filled in.
std::vector<uint8_t> program_image(const Variant& v);
// snd_prog.bin: the answering sound program, 512 KB; it plays unless v.sound_plays is clear.
std::vector<uint8_t> sound_program(const Variant& v = Variant());
// Texel (x, y) of the 64 x 64 format-0 texture the program loads from VROM (sheet 0 at (64, 0)).
uint16_t vrom_texel(int x, int y);
// Its VROM bytes at word SYNTH_VROM_TEXTURE: 8 x 8 tiles in the Real3D's texel order.
std::vector<uint8_t> vrom_texture();
// dsb_prog.bin's program: the DSB2 music program with the stream's addresses, or an idle one.
std::vector<uint8_t> music_program(const Variant& v);
// The manifest text for the variant (files listed with their sizes and CRC-32s).
std::string romset_json(const Variant& v);
// The variant of make_synthetic_set --as NAME: the set's name and step with that persona; false
// for a name that is not dayto2pe, scudplus or daytona2.
bool persona_variant(const std::string& name, Variant& v);
// The 128 x 96 font capture the persona's pattern memory gives (RGBA words, red low).
std::vector<uint32_t> persona_font();

// Writes every file of the data folder (made when missing); romset.json comes last.
bool write_data_folder(const std::string& dir, const Variant& v, std::string& error);

// The combined set's halves: dayto2pe (step 2.1, the combined flow, the stream at
// SYNTH_COMB_STREAM) and scudplus (step 1.5, the racing course).
Variant combined_daytona();
Variant combined_scud();
// The options of the made-up tables both halves hold (course 4's AI lines are fine enough
// for a car two points a frame to stay below the bowling game's 300 units a second).
scud_courses::Options combined_tables();
// Writes root/dayto2pe and root/scudplus.
bool write_combined_set(const std::string& root, std::string& error);

}  // namespace synth
