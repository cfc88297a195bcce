#pragma once
// Set import: extracts a set's chips from the zips a scan found, checks each by size and
// CRC-32, lays them out into the set's memory regions and writes the set's folder.
#include <functional>
#include <string>

#include "roms/scan.h"

namespace m3::roms {

// Makes data_root/set from the chips of scan: everything is written to data_root/set.part,
// then moved into data_root/set file by file with romset.json last, so the set never
// counts as made half-written; on any failure, a stop included, the scratch folder is removed.
// progress (may be empty) gets 0..1; error gets the first failure's one-line text, a write's
// with its reason. stop (may be empty) is asked between reads and between writes: true ends
// the import with set + ": stopped".
bool import_set(const ZipScan& scan, const std::string& set, const std::string& data_root,
                const std::function<void(float)>& progress, std::string& error, const std::function<bool()>& stop = {});

}  // namespace m3::roms
