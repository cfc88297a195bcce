#pragma once
// What the scene walker records from one Real3D frame of a scenery-pack recording: the
// instances of the recorded node ranges (sections), the other nodes met on the way (objects),
// the camera the sections imply and the light of the main viewport.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "real3d/scene.h"

namespace m3 {

class Real3D;

struct FrameRecord {
  // The light direction a viewport gave at the last frames (animated lights are passed over).
  struct ViewportTrack {
    float direction[3] = {};
    uint64_t frame_id = 0;
    uint64_t count = 0;
    double total = 0;  // summed movement of the direction between consecutive frames
  };
  // One viewport's light as the walk met it (scratch of one walk).
  struct ViewportLight {
    uint32_t node = 0;
    float light[11] = {};
    float view_base[16] = {};
    uint64_t sections = 0;  // section instances met in the viewport
  };

  std::vector<NodeRange> sections;       // node ranges recorded as sections
  std::vector<uint32_t> section_nodes;   // every instance of the frame, in walk order
  std::vector<float> section_matrices;   // 12 floats each, course space
  float camera[3] = {};
  bool camera_found = false;
  float light[11] = {};                  // sun x, y, z, sun, ambient, fog r, g, b, d, s, a
  bool light_found = false;
  std::unordered_map<uint32_t, ViewportTrack> viewports;
  uint64_t frame_id = 0;                 // frames whose camera could be inverted
  bool record_moving = false;            // fill the object lists
  std::vector<uint32_t> object_nodes;    // recorded nodes outside the section ranges
  std::vector<float> object_matrices;    // 12 floats each
  std::vector<float> object_positions;   // x, y, z each
  std::vector<ViewportLight> lights;     // scratch of the walk
};

// Walks priorities 0-3 of the image as the scene builder does, without drawing, and fills the
// record: sections and objects met in viewports of priority 0-2, the camera (the matrix most
// of the first 64 section matrices share) and the main viewport's light, all turned into
// course space when that matrix can be inverted.
void record_viewport_light(const Real3D& image, FrameRecord& record);

}  // namespace m3
