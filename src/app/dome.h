#pragma once
// The dome: Battle on the Edge's indoor course recorded as a scenery pack, held in one pack for
// the whole run and loaded in the background by the "dome loader" when a current dome.bin is
// cached.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "scenery/core/dome_pack.h"

// Relative to the working folder.
constexpr char kDomePackPath[] = "cache/daytona2/dome.bin";

// Made on first use with its flipbook holes to be filled; never destroyed, since a loader
// still running at exit may be writing it.
m3::DomePack& static_dome();
// Set (only ever from 0 to 1) once the static dome holds the dome.
std::atomic<uint8_t>& dome_ready();

// The source game's VROM under the data root.
std::string dome_vrom_path(const std::string& data_root);

// Loads dome.bin into the static dome: dome_ready on success, otherwise "the dome: <error>" on
// stderr, and a file refused for its own content is removed so that it is made again.
void load_static_dome(const std::string& vrom_path);
// The same without setting dome_ready or printing: false with the reason (the preparer's dome
// job sets the flag itself once this succeeded).
bool load_static_dome(const std::string& vrom_path, std::string& error);

// The "dome loader" thread, started only when dome.bin is a current pack and the VROM opens
// for reading; not joinable otherwise.
std::thread start_dome_loader(const std::string& data_root);
