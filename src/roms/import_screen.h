#pragma once
// The texts of the ROMs screen and the names picked zips are copied under: what the import
// screen shows, free of the window and the threads.
#include <string>
#include <vector>

#include "roms/job.h"
#include "roms/scan.h"

namespace m3::roms {

// The file name a picked source is copied under: the source's last piece, %-decoded, after its
// last ':' or '/' (a content URI's document name), when it is a plain ".zip" name of more than
// 4 printable ASCII bytes; else index + 1 followed by ".zip".
std::string zip_file_name(const std::string& source, int index);

// The home folder shown as "~": HOME when set (an empty HOME is none), else USERPROFILE when set
// and not empty; empty for none.
std::string home_folder();
// The folder with its home part written "~": only when the folder is home itself or goes on
// with a separator after it; a home of "/" (or none) shortens nothing.
std::string shorten_home(const std::string& folder, const std::string& home);

// A set's row on the ROMs screen: its title, and its status from the made flag and its
// catalogue entry (null when the catalogue has none).
std::string row_title(const std::string& set);
std::string row_status(const std::string& set, bool made, const SetStatus* entry);

// The notice after an import run, first match: the import's error, the sets made, the first
// zip that could not be read and why, "Nothing new" when zips were read; empty when the run
// found no zip at all (nothing was handed in), so it claims nothing.
std::string import_notice(const JobResult& run);

}  // namespace m3::roms
