#pragma once
// Test support, not part of the program: fake ROM zips that pass the embedded set list's
// checks, for testing the ROM import and for giving the board a loadable set folder.
//
// Every chip of a set is forged from its listed CRC-32 and size:
//  - filler: a 4-byte pattern derived from the CRC (it deflates about 1000:1);
//  - a marker every kMarkerStep bytes from offset 0: the chip's CRC-32 and the marker's own
//    offset, both big-endian 32-bit, so a test can tell where each chip's bytes landed;
//  - the last 4 bytes chosen so that the CRC-32 of the whole image equals the listed one.
// A complete fake dayto2pe.zip deflates to well under 1 MB.
//
// Planting a program: plant_crom() turns an image for crom.bin (the 8 MB the board maps at
// 0xFF800000) into chip images through the inverse of the set's "user1" layout, so that
// importing the zips puts the image at the given offset of crom.bin. The last 16 bytes of
// crom.bin hold the program chips' forged CRC bytes and cannot be planted; any other byte
// can. Typical use for a synthetic test set:
//
//   std::map<std::string, std::vector<uint8_t>> images;
//   forge::plant_crom("dayto2pe", program, 0x700000, images, error);   // reset vector page
//   forge::Options opt; opt.images = images;
//   forge::write_set_zips("dayto2pe", zip_folder, opt, error);
//   // or all at once: forge::make_set_folder("dayto2pe", program, 0x700000, zip_folder,
//   //                                         data_root, error);
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace forge {

constexpr uint32_t kMarkerStep = 16384;

// One load operation of a set, as the embedded set list has it.
struct Chip {
  std::string region;
  std::string name;
  uint32_t crc = 0;
  uint32_t size = 0;
  uint64_t offset = 0;
  uint32_t group = 1;
  bool reverse = false;
  uint32_t skip = 0;
};
// The set's load operations in list order (empty for an unknown set).
std::vector<Chip> set_chips(const std::string& set);
// The zip a user keeps the chip in: the set's own, or the parent's (scud.zip for the chips
// scudplus shares with scud).
std::string zip_name_of(const std::string& set, const Chip& chip);

// The 4 bytes that, appended to data whose zlib CRC-32 is crc_of_data, give target.
std::array<uint8_t, 4> crc_tail(uint32_t crc_of_data, uint32_t target);
// Rewrites the last 4 bytes of data so that its CRC-32 is target (data.size() >= 4).
void forge_crc(std::vector<uint8_t>& data, uint32_t target);
// The forged image of size bytes with CRC-32 crc (layout above).
std::vector<uint8_t> chip_image(uint32_t crc, uint32_t size);

struct ZipEntry {
  std::string name;
  std::vector<uint8_t> data;
  bool store = false;           // method 0 (stored) instead of deflate
  bool listed_only = false;     // only the directory's claim of crc and size, no data
  std::vector<uint8_t> packed;  // when not empty: a raw deflate stream written as it stands,
                                // under the directory's claim of crc and size
  uint32_t crc = 0;             // used when listed_only or packed
  uint64_t size = 0;            // used when listed_only or packed
};
// A raw deflate stream that inflates to size zero bytes: one megabyte's blocks repeated, so a
// stream of gigabytes is made in a moment and holds about a thousandth of its size.
std::vector<uint8_t> deflated_zeros(uint64_t size);
// Where an entry went in the written file.
struct ZipPlacement {
  uint64_t header_offset = 0;
  uint64_t data_offset = 0;
  uint64_t data_size = 0;
};
bool write_zip(const std::string& path, const std::vector<ZipEntry>& entries, std::string& error,
               std::vector<ZipPlacement>* where = nullptr);

struct Options {
  std::set<std::string> omit;        // chips left out
  std::set<std::string> wrong_size;  // written 4 KB longer, still with the listed CRC-32
  std::set<std::string> damaged;     // stored with a data byte flipped: the extractor's CRC check fails
  std::set<std::string> unreadable;  // deflate stream broken: the entry cannot be extracted
  std::map<std::string, std::vector<uint8_t>> images;  // chip name -> bytes instead of the forged image
  std::map<std::string, uint64_t> bombs;  // chip name -> zeros its entry inflates to, under the listed CRC and size
  bool listed_only = false;               // directory entries only: enough for a scan, not for an import
  bool with_parent = true;                // scudplus: also write scud.zip (false leaves its chips out)
};
// Writes the set's zip(s) into folder (which must exist); paths gets the files written.
bool write_set_zips(const std::string& set, const std::string& folder, const Options& options, std::string& error,
                    std::vector<std::string>* paths = nullptr);

// Sets, in images, the chip bytes that make crom.bin hold image at crom_offset; chips not yet
// in images start from their forged image; every touched chip is re-forged to its CRC-32.
bool plant_crom(const std::string& set, const std::vector<uint8_t>& image, uint32_t crom_offset,
                std::map<std::string, std::vector<uint8_t>>& images, std::string& error);

// Plants image (may be empty), writes the zips into zip_folder and imports the set into
// data_root/set with the program's own scan and import.
bool make_set_folder(const std::string& set, const std::vector<uint8_t>& image, uint32_t crom_offset,
                     const std::string& zip_folder, const std::string& data_root, std::string& error);

}  // namespace forge
