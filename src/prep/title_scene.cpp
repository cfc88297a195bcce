/*
 * Stores a title frame's scene and its two texture sheets in one file and reads them back. A fixed
 * header holds the counts, struct sizes and lengths; one zlib stream follows with the opaque and
 * see-through vertices, viewports, instances, light words and both sheets. The writer and reader
 * must keep this order alike. The structs are stored as they lie in memory, so the reader accepts
 * only a file whose version and struct sizes equal its own, and it checks the lengths before it
 * allocates from them.
 */
#include "prep/title_scene.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

#include "plat/open_file.h"
#include "plat/system.h"

namespace ui {

namespace {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kVertexSize = sizeof(m3::SceneVertex), kViewportSize = sizeof(m3::SceneViewport),
                   kInstanceSize = sizeof(m3::SceneInstance);
constexpr uint64_t kSheetBytes = kSheetTexels * 2;
// 2 GiB. Lengths below it fit zlib's 32-bit counters and the casts made further down.
constexpr uint64_t kLimit = uint64_t(1) << 31;

struct Header {
  uint32_t opaque = 0, see = 0, viewports = 0, instances = 0, light_words = 0;
  uint64_t payload = 0, compressed = 0;
};

// Lowest byte first whatever the machine: version 1 is stored as 01 00 00 00.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// The struct sizes catch a changed layout even when kVersion was not raised. A change that keeps
// the sizes, such as two swapped fields, still needs a new version.
bool header_fields_ok(const uint8_t* h) {
  return std::memcmp(h, "OTS1", 4) == 0 && get32(h + 4) == kVersion && get32(h + 28) == kVertexSize &&
         get32(h + 32) == kViewportSize && get32(h + 36) == kInstanceSize;
}

// Widened to 64 bits before multiplying, so that large counts from a damaged header cannot wrap to
// a small, plausible sum. An empty scene still takes the two sheets.
uint64_t payload_of(const Header& h) {
  return uint64_t(kVertexSize) * (uint64_t(h.opaque) + h.see) + uint64_t(kViewportSize) * h.viewports +
         uint64_t(kInstanceSize) * h.instances + 4 * uint64_t(h.light_words) + 2 * kSheetBytes;
}

template <typename T>
void append(std::vector<uint8_t>& out, const T* data, size_t count) {
  // Copies raw bytes, so T has to be trivially copyable and hold no pointers that matter after
  // loading.
  const auto* b = reinterpret_cast<const uint8_t*>(data);
  out.insert(out.end(), b, b + count * sizeof(T));
}

void append_sheet(std::vector<uint8_t>& out, const std::vector<uint16_t>& sheet) {
  size_t at = out.size();
  out.resize(at + sheet.size() * 2);
  for (size_t i = 0; i < sheet.size(); ++i) {
    out[at + 2 * i] = uint8_t(sheet[i]);
    out[at + 2 * i + 1] = uint8_t(sheet[i] >> 8);
  }
}

}  // namespace

bool write_title_scene(const std::string& path, const m3::Scene& scene, const std::vector<uint16_t>& sheet0,
                       const std::vector<uint16_t>& sheet1, std::string& error) {
  if (sheet0.size() != kSheetTexels || sheet1.size() != kSheetTexels) {
    error = "no texture sheets";
    return false;
  }
  std::vector<m3::SceneViewport> viewports = scene.viewports;
  for (m3::SceneViewport& v : viewports)
    if (v.priority > 2) v.opaque_count = v.see_count = v.light_count = 0;
  std::vector<m3::SceneInstance> kept;
  for (const m3::SceneInstance& in : scene.instances)
    if (in.viewport < viewports.size() && viewports[in.viewport].priority <= 2) kept.push_back(in);

  Header h;
  h.opaque = uint32_t(scene.opaque.size());
  h.see = uint32_t(scene.see_through.size());
  h.viewports = uint32_t(viewports.size());
  h.instances = uint32_t(kept.size());
  h.light_words = uint32_t(scene.point_lights.size());
  h.payload = payload_of(h);
  // Tested before the payload is built, so an oversized scene costs no memory.
  if (h.payload >= kLimit) {
    error = "the scene is too large";
    return false;
  }
  std::vector<uint8_t> payload;
  payload.reserve(size_t(h.payload));
  append(payload, scene.opaque.data(), scene.opaque.size());
  append(payload, scene.see_through.data(), scene.see_through.size());
  append(payload, viewports.data(), viewports.size());
  append(payload, kept.data(), kept.size());
  append(payload, scene.point_lights.data(), scene.point_lights.size());
  append_sheet(payload, sheet0);
  append_sheet(payload, sheet1);

  // In: the room in the buffer, at its worst-case size. Out: the bytes really produced, and only
  // those go to the file.
  uLongf packed_size = compressBound(uLong(payload.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, payload.data(), uLong(payload.size()), 6) != Z_OK) {
    error = "deflate failed";
    return false;
  }
  h.compressed = packed_size;

  uint8_t head[kTitleSceneHeader] = {};
  std::memcpy(head, "OTS1", 4);
  put32(head + 4, kVersion);
  put32(head + 8, h.opaque);
  put32(head + 12, h.see);
  put32(head + 16, h.viewports);
  put32(head + 20, h.instances);
  put32(head + 24, h.light_words);
  put32(head + 28, kVertexSize);
  put32(head + 32, kViewportSize);
  put32(head + 36, kInstanceSize);
  put64(head + 40, h.payload);
  put64(head + 48, h.compressed);

  // Written under a second name and moved into place when complete, so a failed write leaves an
  // earlier file at path as it was.
  const std::string tmp = path + ".tmp";
  plat::RomFile::Failure why;
  std::FILE* f = plat::open_file(tmp, "wb", &why);
  if (!f) {
    error = "cannot write " + tmp;
    if (why == plat::RomFile::kNotRegular) error += ": not a regular file";
    return false;
  }
  bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head &&
            std::fwrite(packed.data(), 1, packed_size, f) == packed_size;
  ok = std::fflush(f) == 0 && ok;
  // The call stands before "&& ok" so that the file is closed even after a failed write; a late
  // error from the close also counts.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || !plat::move_file(tmp, path)) {
    std::remove(tmp.c_str());
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Reads the header alone and inflates nothing, which keeps it cheap for needs_logo, called with
// the preparer's mutex held. The stream itself is tested only by read_title_scene.
bool title_scene_header_ok(const std::string& path) {
  plat::FilePtr f(plat::open_file(path, "rb"));
  uint8_t h[kTitleSceneHeader];
  return f && std::fread(h, 1, sizeof h, f.get()) == sizeof h && header_fields_ok(h);
}

// Returns false on any mismatch. scene and the sheets are left untouched until the whole payload
// has been inflated and its length confirmed.
bool read_title_scene(const std::string& path, m3::Scene& scene, std::vector<uint16_t>& sheet0,
                      std::vector<uint16_t>& sheet1) {
  std::vector<uint8_t> packed;
  Header h;
  {
    plat::RomFile::Failure why;
    plat::FilePtr f(plat::open_file(path, "rb", &why));
    // A missing file is an ordinary case and stays silent; other reasons for not opening it are
    // printed.
    if (!f && why != plat::RomFile::kMissing)
      std::fprintf(stderr, "title scene: %s, not shown\n", plat::open_error(path, why).c_str());
    uint8_t head[kTitleSceneHeader];
    if (!f || std::fread(head, 1, sizeof head, f.get()) != sizeof head || !header_fields_ok(head)) return false;
    h.opaque = get32(head + 8);
    h.see = get32(head + 12);
    h.viewports = get32(head + 16);
    h.instances = get32(head + 20);
    h.light_words = get32(head + 24);
    h.payload = get64(head + 40);
    h.compressed = get64(head + 48);
    if (h.payload >= kLimit || h.compressed >= kLimit) return false;
    // A damaged header must not size the buffers: the stream has to lie in the file, and the
    // payload has to be what the counts make.
    struct stat st {};
    if (::fstat(::fileno(f.get()), &st) != 0 || uint64_t(st.st_size) < kTitleSceneHeader + h.compressed) return false;
    if (payload_of(h) != h.payload) return false;
    packed.resize(size_t(h.compressed));
    if (std::fread(packed.data(), 1, packed.size(), f.get()) != packed.size()) return false;
  }

  // The payload grows with what the stream really holds, so lengths and counts that agree but
  // lie cannot make the buffer larger than the stream inflates to.
  std::vector<uint8_t> payload;
  // At most 16 MiB is reserved on the header's word; beyond that the buffer grows as data arrives.
  payload.reserve(size_t(std::min<uint64_t>(h.payload, uint64_t(16) << 20)));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = packed.data();
  z.avail_in = uInt(packed.size());
  std::vector<uint8_t> chunk(size_t(1) << 20);
  int rc = Z_OK;
  // Inflates in pieces of 1 MiB. Z_OK means that more may follow; the end of the stream or an
  // error leaves the loop through rc.
  while (rc == Z_OK) {
    z.next_out = chunk.data();
    z.avail_out = uInt(chunk.size());
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t got = chunk.size() - z.avail_out;
    // Stops before the payload would grow past the length the header gave.
    if (payload.size() + got > h.payload) break;
    payload.insert(payload.end(), chunk.data(), chunk.data() + got);
    if (rc == Z_OK && got == 0 && z.avail_in == 0) break;  // the stream is cut short
  }
  inflateEnd(&z);
  // A cut or damaged stream does not reach Z_STREAM_END, and one that ends early falls short of
  // the length.
  if (rc != Z_STREAM_END || payload.size() != h.payload) return false;
  packed = {};

  scene = m3::Scene{};
  size_t at = 0;
  // Takes the next count elements from the payload and moves at past them. Comparing with the
  // bytes that remain, instead of adding to at, avoids an overflow.
  auto take = [&](auto& list, uint64_t count) {
    using T = typename std::remove_reference_t<decltype(list)>::value_type;
    const uint64_t bytes = count * sizeof(T);
    if (payload.size() - at < bytes) return false;
    list.resize(size_t(count));
    // An empty list may have a null data pointer, which memcpy must not be given even for 0 bytes.
    if (bytes) std::memcpy(list.data(), payload.data() + at, size_t(bytes));
    at += size_t(bytes);
    return true;
  };
  auto take_sheet = [&](std::vector<uint16_t>& sheet) {
    if (payload.size() - at < kSheetBytes) return false;
    sheet.resize(kSheetTexels);
    const uint8_t* p = payload.data() + at;
    // Joins the bytes as append_sheet split them: 0x34 then 0x12 gives 0x1234.
    for (size_t i = 0; i < kSheetTexels; ++i) sheet[i] = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
    at += size_t(kSheetBytes);
    return true;
  };
  // The && chain runs left to right, so the parts are taken in the order they were written. The
  // last test demands that no byte is left over.
  return take(scene.opaque, h.opaque) && take(scene.see_through, h.see) && take(scene.viewports, h.viewports) &&
         take(scene.instances, h.instances) && take(scene.point_lights, h.light_words) && take_sheet(sheet0) &&
         take_sheet(sheet1) && at == payload.size();
}

}  // namespace ui
