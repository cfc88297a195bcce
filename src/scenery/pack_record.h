#pragma once
// Pack recording: a source game run headless on a board of its own with scripted input and
// automatic steering, sampled at every Real3D frame, its memories copied at the snapshot
// frame, course 4's special-car runs merged in, light baked, and the pack saved.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace m3 {

class Model3;
class Real3D;
struct ScenerySource;
struct ToyRecording;
struct SampleRules;

// Records source from the game in folder into the pack file path. progress (may be empty) gets
// 0 at frame 0, frame / frames every 100 frames and 1 after the save. A stop request (may be
// null), tested between frames, ends the run: false, and no file is written.
bool make_scenery_pack(const std::string& folder, const ScenerySource& source, const std::string& path,
                       std::string& error, const std::function<void(float)>& progress,
                       const std::atomic<bool>* stop = nullptr);

// One special-car run (0 to 3) of Scud Race Plus's course 4 from data_dir; image (may be null)
// receives the Real3D memories at the snapshot frame. False with error when the board cannot
// be loaded or settled, the car picked is not the run's, or stop was requested.
bool record_special_run(const std::string& data_dir, int run, ToyRecording& recording, Real3D* image,
                        std::string& error, const std::atomic<bool>* stop = nullptr);

// The course-4 preset as a special-car run plays it.
ScenerySource special_run_source(int run);

// The sampling rules of a source, as a recording samples it.
SampleRules sample_rules_of(const ScenerySource& source);
// Positions (three floats each) and kind bytes of the source's first min(object_cars, 64) car
// records; the count read.
int read_source_cars(const Model3& board, const ScenerySource& source, float* positions, uint8_t* kinds);

// The tile picture's trigger cell shows the source's first tile.
bool tile_picture_due(const Model3& board, const ScenerySource& source);
// tile_picture: 8w, 8h, the w x h tiles from tile_first, then the tile tile_extra.
void capture_tile_picture(const Model3& board, const ScenerySource& source, std::vector<uint32_t>& picture);
// The hit banner (a 224 x 32 picture of layer 0's cells from 2769) and ten 16 x 24 digits.
void capture_hit_art(const Model3& board, std::vector<uint32_t>& art);

}  // namespace m3
