#pragma once
// Zip search and chip catalogue: which of the wanted chips the user's zips hold, found by
// the CRC-32 and size in each zip's central directory (names play no part in matching).
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace m3::roms {

struct ChipPlace {
  int32_t zip = 0;    // index into ZipScan::zips
  int32_t entry = 0;  // the entry's index in that zip's central directory
};

// A candidate that could not be read as a zip, and why ("the file is empty", "not a zip
// file, or cut short", the system's reason...).
struct ZipProblem {
  std::string path;
  std::string reason;
};

struct ZipScan {
  std::vector<std::string> zips;         // paths of the zips that opened, in scan order
  std::map<uint32_t, ChipPlace> by_crc;  // every wanted chip found, at its first place
  std::vector<ZipProblem> unreadable;    // candidates that did not open, in scan order
};

struct SetStatus {
  std::string name;
  std::string description;
  std::string parent;  // empty when the set has none
  int32_t found = 0;
  int32_t wanted = 0;                // the set's load operations
  int32_t own_found = 0;             // found chips that no other set wants
  std::vector<std::string> missing;  // chip names not found, in set-list order
};

// Collects candidate zip paths during one scan.
struct ZipFinder {
  std::set<std::string> known;  // zip names of the sets and parents, lower case, no ".zip"
  std::set<std::string> taken;  // path texts already listed
  std::vector<std::string> candidates;

  // Adds the *.zip entries directly inside folder, sorted by path; with known_only only
  // those named after a known set or parent.
  void add_folder(const std::string& folder, bool known_only);
  // Adds one path unless the same text is already taken.
  void add_path(const std::string& path);
};

// The folders where emulators usually keep ROM zips, in search order. Under each profile
// folder (USERPROFILE when set, then HOME): the emulator sub-folders of "Emulation/roms",
// then "arcade/roms". Each mounted volume (/media/$USER/*, /run/media/$USER/*, /mnt/*) is
// searched as a drive root.
std::vector<std::string> default_search_folders();
// The same from given profile folders and volume roots (what the above computes from the
// environment and the mount points).
std::vector<std::string> search_folders(const std::vector<std::string>& profiles,
                                        const std::vector<std::string>& volumes);
// The mounted volumes that stand in for drive roots, each parent's entries in byte order.
std::vector<std::string> mounted_volumes(const std::string& user);

void add_folder_once(std::vector<std::string>& list, const std::string& path);
// Sub-folders of folder named "model3" or "arcade" (any case), model3 first.
void add_emulator_folders(std::vector<std::string>& list, const std::string& folder);
int folder_rank(const std::string& path);
bool folder_before(const std::string& a, const std::string& b);

// Reads the central directory of every candidate: the user's paths (a folder adds every zip
// in it) and then the zips named after a set in the search folders. Only regular files are
// opened; those that do not open go to unreadable, except a missing path not named ".zip".
// stop (may be empty) is asked before each candidate: true ends the scan there.
ZipScan scan_zips(const std::vector<std::string>& paths, const std::vector<std::string>& folders,
                  const std::function<bool()>& stop = {});
// One entry per set of the set list, in its order.
std::vector<SetStatus> make_catalogue(const ZipScan& scan);

// Every wanted chip's CRC-32 with its listed byte size.
std::map<uint32_t, uint64_t> wanted_chips();

}  // namespace m3::roms
