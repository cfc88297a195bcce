#include "roms/import.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "plat/atomic_file.h"
#include "plat/system.h"
#include "plat/json.h"
#include "roms/set_list.h"
#include "roms/zip_file.h"

namespace fs = std::filesystem;

namespace m3::roms {

namespace {

constexpr size_t kCromSize = 8388608;
constexpr size_t kVromSize = 67108864;
constexpr size_t kHalf16 = 16777216;
constexpr size_t kHalf32 = 33554432;

uint32_t crc32_of(const uint8_t* data, size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (length > 0) {  // zlib takes 32-bit lengths
    uInt n = length > 0x40000000u ? 0x40000000u : uInt(length);
    crc = crc32(crc, data, n);
    data += n;
    length -= n;
  }
  return uint32_t(crc);
}

std::string hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

struct ZipSlot {
  zip_t* archive = nullptr;
  bool tried = false;
};

struct Region {
  std::string tag;
  std::vector<uint8_t> bytes;
};

const Region* find_region(const std::vector<Region>& regions, const std::string& tag) {
  for (const Region& r : regions)
    if (r.tag == tag) return &r;
  return nullptr;
}

enum class Read { Ok, Unreadable, CrcError, TooLong, Stopped };

constexpr uint64_t kReadStep = 1 << 20;

// Reads one entry of exactly size bytes into out (out is sized first; the caller checked the
// directory's size against the list), a megabyte a read with the stop test between reads.
// count gets the bytes the entry really held. An entry that inflates past its listed size is
// damaged: reading ends at its first byte beyond, however much more it would give.
Read read_entry(zip_t* za, zip_uint64_t index, uint64_t size, std::vector<uint8_t>& out, uint64_t& count,
                const std::function<bool()>& stop) {
  zip_file_t* f = zip_fopen_index(za, index, 0);
  if (!f) return Read::Unreadable;
  out.resize(size);
  count = 0;
  Read result = Read::Ok;
  for (;;) {
    if (stop && stop()) {
      result = Read::Stopped;
      break;
    }
    const bool past = count >= size;
    uint8_t probe;
    // Once the listed size is in, one more byte is asked for: none is the end, where the
    // extractor checks the CRC.
    const zip_int64_t n =
        past ? zip_fread(f, &probe, 1) : zip_fread(f, out.data() + count, std::min(size - count, kReadStep));
    if (n < 0) {
      result = zip_error_code_zip(zip_file_get_error(f)) == ZIP_ER_CRC ? Read::CrcError : Read::Unreadable;
      break;
    }
    if (n == 0) break;
    if (past) {
      result = Read::TooLong;
      break;
    }
    count += uint64_t(n);
  }
  zip_fclose(f);
  if (count < size) out.resize(count);
  return result;
}

// The reason in a write error of plat::write_file_atomic, without the path it starts with.
std::string write_reason(const std::string& path, const std::string& error) {
  for (const std::string& prefix : {path + ".tmp: ", path + ": "})
    if (error.compare(0, prefix.size(), prefix) == 0) return error.substr(prefix.size());
  return error;
}

// Removes the scratch folder of a failed import; anything else standing under its name is
// left alone.
void remove_scratch(const std::string& scratch) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(scratch, ec))) fs::remove_all(scratch, ec);
}

bool import_into(const ZipScan& scan, const std::string& set, const std::string& data_root,
                 const std::function<void(float)>& progress, std::string& error, const std::function<bool()>& stop);

}  // namespace

bool import_set(const ZipScan& scan, const std::string& set, const std::string& data_root,
                const std::function<void(float)>& progress, std::string& error, const std::function<bool()>& stop) {
  if (import_into(scan, set, data_root, progress, error, stop)) return true;
  remove_scratch(data_root + "/" + set + ".part");
  return false;
}

namespace {

// One import's inputs, its reports and its first failure.
struct ImportRun {
  const ZipScan& scan;
  const std::string& set;
  const std::function<void(float)>& progress;
  const std::function<bool()>& stop;
  std::string& error;
  const std::string stop_text;
  bool ok = true;

  bool stopped() const { return stop && stop(); }
  void report(float p) const {
    if (progress) progress(p);
  }
  void fail(std::string text) {
    if (ok) error = std::move(text);
    ok = false;
  }
};

using Chips = std::map<uint32_t, std::vector<uint8_t>>;

// Reads one listed chip from its zip into chips; false (the run failed) when it cannot.
bool extract_chip(ImportRun& run, const plat::Json& op, std::vector<ZipSlot>& slots, Chips& chips) {
  const ZipScan& scan = run.scan;
  const std::string& set = run.set;
  const std::string& name = op.get("name").text;
  uint32_t crc = uint32_t(std::strtoul(op.get("crc").text.c_str(), nullptr, 16));
  int64_t listed = op.get("size").integer;
  auto place = scan.by_crc.find(crc);
  if (place == scan.by_crc.end() || place->second.zip < 0 || size_t(place->second.zip) >= scan.zips.size()) {
    run.fail(set + ": missing " + name);
    return false;
  }
  if (chips.count(crc)) return true;
  const std::string& path = scan.zips[size_t(place->second.zip)];
  ZipSlot& slot = slots[size_t(place->second.zip)];
  if (!slot.tried) {
    slot.tried = true;
    int err = 0;
    slot.archive = open_zip(path, &err);
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (!slot.archive || place->second.entry < 0 ||
      zip_stat_index(slot.archive, zip_uint64_t(place->second.entry), 0, &st) != 0) {
    run.fail(path + ": " + name + ": damaged (could not be read)");
    return false;
  }
  if (listed < 0 || ((st.valid & ZIP_STAT_SIZE) && st.size != uint64_t(listed))) {
    run.fail(name + ": size " + std::to_string(st.size) + ", expected " + std::to_string(listed));
    return false;
  }
  std::vector<uint8_t> bytes;
  uint64_t count = 0;
  Read res = read_entry(slot.archive, zip_uint64_t(place->second.entry), uint64_t(listed), bytes, count, run.stop);
  if (res == Read::Stopped) {
    run.fail(run.stop_text);
    return false;
  }
  if (res == Read::TooLong) {
    run.fail(path + ": " + name + ": damaged (inflates past its listed size)");
    return false;
  }
  if (res == Read::Unreadable) {
    run.fail(path + ": " + name + ": damaged (could not be read)");
    return false;
  }
  if (res == Read::CrcError || crc32_of(bytes.data(), bytes.size()) != crc) {
    run.fail(name + ": damaged (CRC error)");
    return false;
  }
  if (count != uint64_t(listed)) {
    run.fail(name + ": size " + std::to_string(count) + ", expected " + std::to_string(listed));
    return false;
  }
  chips.emplace(crc, std::move(bytes));
  return true;
}

// Extraction: every chip once, checked by size before it is read and by CRC-32 after.
bool extract_chips(ImportRun& run, const plat::Json& regions_json, int n_load, Chips& chips) {
  std::vector<ZipSlot> slots(run.scan.zips.size());
  int k = 0;
  for (const plat::Json& r : regions_json.items) {
    for (const plat::Json& op : r.get("ops").items) {
      if (!run.ok) break;
      if (op.get("op").text != "load") continue;
      if (run.stopped()) {
        run.fail(run.stop_text);
        break;
      }
      const size_t before = chips.size();
      if (!extract_chip(run, op, slots, chips)) break;
      if (chips.size() == before) continue;
      ++k;
      run.report(float(k) * 0.6f / float(n_load));
    }
  }
  for (ZipSlot& s : slots)
    if (s.archive) zip_discard(s.archive);
  return run.ok;
}

// A load into the region: the chip's bytes in groups of g, each followed by s skipped bytes,
// from the offset on, each group byte-reversed when asked.
bool load_into(const plat::Json& op, Chips& chips, Region& cur, std::string& error) {
  const std::string& name = op.get("name").text;
  const std::vector<uint8_t>& d = chips[uint32_t(std::strtoul(op.get("crc").text.c_str(), nullptr, 16))];
  uint64_t g = uint64_t(op.get("group").integer), s = uint64_t(op.get("skip").integer);
  uint64_t o = uint64_t(op.get("offset").integer);
  bool reverse = op.get("reverse").boolean;
  if (op.get("group").integer <= 0 || op.get("skip").integer < 0 || op.get("offset").integer < 0) {
    error = name + ": does not fit its region";
    return false;
  }
  uint64_t n = d.size() / g;
  if (n == 0) return true;
  uint64_t need = o + (n - 1) * (g + s) + g;
  if (need > cur.bytes.size()) {
    error = name + ": does not fit its region";
    return false;
  }
  uint8_t* dst = cur.bytes.data() + o;
  const uint8_t* src = d.data();
  uint64_t stride = g + s;
  if (g == 1) {
    for (uint64_t i = 0; i < n; ++i) dst[i * stride] = src[i];
  } else if (g == 2 && reverse) {
    for (uint64_t i = 0; i < n; ++i, dst += stride, src += 2) {
      dst[0] = src[1];
      dst[1] = src[0];
    }
  } else {
    for (uint64_t i = 0; i < n; ++i, dst += stride, src += g)
      for (uint64_t j = 0; j < g; ++j) dst[j] = src[reverse ? g - 1 - j : j];
  }
  return true;
}

// A copy within the region or from one assembled before it.
bool copy_into(const ImportRun& run, const plat::Json& op, const std::vector<Region>& regions, Region& cur,
               std::string& error) {
  const std::string& from = op.get("from").text;
  const Region* source = from == cur.tag ? &cur : find_region(regions, from);
  if (!source) source = &cur;
  int64_t src = op.get("src").integer, dst = op.get("offset").integer, len = op.get("size").integer;
  if (src < 0 || dst < 0 || len < 0 || uint64_t(src + len) > source->bytes.size() ||
      uint64_t(dst + len) > cur.bytes.size()) {
    error = run.set + ": " + cur.tag + ": copy does not fit its region";
    return false;
  }
  std::memmove(cur.bytes.data() + dst, source->bytes.data() + src, size_t(len));
  return true;
}

// Assembly: each region starts as zeros; loads and copies run in list order.
bool assemble_regions(ImportRun& run, const plat::Json& regions_json, Chips& chips, std::vector<Region>& regions) {
  std::string& error = run.error;
  for (const plat::Json& r : regions_json.items) {
    if (run.stopped()) {
      error = run.stop_text;
      return false;
    }
    Region cur;
    cur.tag = r.get("tag").text;
    int64_t region_size = r.get("size").integer;
    if (region_size < 0) {
      error = cur.tag + ": region size not understood";
      return false;
    }
    cur.bytes.assign(size_t(region_size), 0);
    for (const plat::Json& op : r.get("ops").items) {
      const bool done =
          op.get("op").text == "load" ? load_into(op, chips, cur, error) : copy_into(run, op, regions, cur, error);
      if (!done) return false;
    }
    regions.push_back(std::move(cur));
  }
  return true;
}

// The graphics ROM: 16-byte rows of user3 and user4 alternate, each 32-bit word
// b0 b1 b2 b3 stored as b2 b3 b0 b1; 16 MB halves fill the upper half of the image.
std::vector<uint8_t> graphics_rom(const Region& user3, const Region& user4, size_t half) {
  std::vector<uint8_t> vrom(kVromSize, 0);
  uint8_t* out = vrom.data() + (kVromSize - 2 * half);
  const uint8_t* a = user3.bytes.data();
  const uint8_t* b = user4.bytes.data();
  for (size_t x = 0; x < half; x += 16) {
    for (const uint8_t* src : {a + x, b + x}) {
      for (int w = 0; w < 16; w += 4, out += 4) {
        out[0] = src[w + 2];
        out[1] = src[w + 3];
        out[2] = src[w + 0];
        out[3] = src[w + 1];
      }
    }
  }
  return vrom;
}

bool write_out(const std::string& path, const void* data, size_t length, std::string& why) {
  std::string failure;
  if (plat::write_file_atomic(path, data, length, failure)) return true;
  why = write_reason(path, failure);
  return false;
}

std::string not_written(const std::string& path, const std::string& why) {
  return path + ": could not be written" + (why.empty() ? "" : " (" + why + ")");
}

// The set's files written into the scratch folder, each listed with its size and CRC-32.
struct SetFiles {
  ImportRun& run;
  const std::string& scratch;
  plat::Json files = plat::Json::make_object();
  std::vector<std::string> names = {};

  void write(const std::string& name, const uint8_t* data, size_t length) {
    if (!run.ok) return;
    if (run.stopped()) {
      run.fail(run.stop_text);
      return;
    }
    std::string why;
    if (write_out(scratch + "/" + name, data, length, why)) {
      plat::Json info = plat::Json::make_object();
      info.add("size", plat::Json::make_int(int64_t(length)));
      info.add("crc32", plat::Json::make_text(hex8(crc32_of(data, length))));
      files.add(name, info);
      names.push_back(name);
    } else {
      run.fail(not_written(scratch + "/" + name, why));
    }
  }
};

// The chip files: the CROM and its banks, the graphics ROM and the sound, MPEG and drive
// boards' regions.
bool write_chip_files(ImportRun& run, const std::vector<Region>& regions, SetFiles& out) {
  const Region* user1 = find_region(regions, "user1");
  const Region* user3 = find_region(regions, "user3");
  const Region* user4 = find_region(regions, "user4");
  size_t half = user3 && user3->bytes.size() <= kHalf16 ? kHalf16 : kHalf32;
  if (!user1 || !user3 || !user4 || user1->bytes.size() < kCromSize || user3->bytes.size() != user4->bytes.size() ||
      user3->bytes.size() < half) {
    run.error = run.set + ": regions not understood";
    return false;
  }

  out.write("crom.bin", user1->bytes.data(), kCromSize);
  out.write("crom_bank.bin", user1->bytes.data() + kCromSize, user1->bytes.size() - kCromSize);
  run.report(0.8f);

  {
    const std::vector<uint8_t> vrom = graphics_rom(*user3, *user4, half);
    out.write("vrom.bin", vrom.data(), vrom.size());
  }
  run.report(0.9f);

  static const char* const kTagFiles[][2] = {{"audiocpu", "snd_prog.bin"},
                                             {"samples", "snd_samples.bin"},
                                             {"mpegcpu", "dsb_prog.bin"},
                                             {"mpeg", "dsb_mpeg.bin"},
                                             {"drivebd", "drive_prog.bin"}};
  for (const Region& r : regions) {
    size_t colon = r.tag.rfind(':');
    std::string base = colon == std::string::npos ? r.tag : r.tag.substr(colon + 1);
    for (const auto& row : kTagFiles)
      if (base == row[0]) out.write(row[1], r.bytes.data(), r.bytes.size());
  }
  return run.ok;
}

// The manifest: the set list's entry without its regions, the set, the files and the chips.
bool write_manifest(ImportRun& run, const plat::Json& entry, const plat::Json& regions_json, SetFiles& out) {
  plat::Json manifest = plat::Json::make_object();
  for (const auto& m : entry.members)
    if (m.first != "regions") manifest.add(m.first, m.second);
  manifest.add("set", plat::Json::make_text(run.set));
  manifest.add("files", out.files);
  plat::Json chip_list = plat::Json::make_object();
  for (const plat::Json& r : regions_json.items)
    for (const plat::Json& op : r.get("ops").items)
      if (op.get("op").text == "load") chip_list.add(op.get("name").text, plat::Json::make_text(op.get("crc").text));
  manifest.add("chips", chip_list);
  std::string text;
  write_json(text, manifest, 0);
  std::string why;
  if (run.stopped()) {
    run.error = run.stop_text;
    return false;
  }
  if (!write_out(out.scratch + "/romset.json", text.data(), text.size(), why)) {
    run.error = not_written(out.scratch + "/romset.json", why);
    return false;
  }
  out.names.push_back("romset.json");
  return true;
}

// The written files moved from the scratch folder into the set's folder.
bool move_into_place(const std::string& scratch, const std::string& folder, const std::vector<std::string>& names,
                     std::string& error) {
  std::error_code ec;
  fs::create_directory(folder, ec);
  // A set made before is unmade while its files are replaced, so a failure part-way
  // cannot leave an old manifest over a mix of old and new chip files.
  const std::string old_manifest = folder + "/romset.json";
  if (!fs::remove(old_manifest, ec) && fs::exists(fs::symlink_status(old_manifest, ec))) {
    error = old_manifest + ": could not be moved";
    return false;
  }
  for (const std::string& name : names) {
    if (!plat::move_file(scratch + "/" + name, folder + "/" + name)) {
      error = folder + "/" + name + ": could not be moved";
      return false;
    }
  }
  fs::remove(scratch, ec);
  return true;
}

bool import_into(const ZipScan& scan, const std::string& set, const std::string& data_root,
                 const std::function<void(float)>& progress, std::string& error, const std::function<bool()>& stop) {
  const plat::Json* entry = nullptr;
  for (const auto& m : set_list().members)
    if (m.first == set) entry = &m.second;
  if (!entry) {
    error = "unknown set " + set;
    return false;
  }
  const plat::Json& regions_json = entry->get("regions");
  int n_load = 0;
  for (const plat::Json& r : regions_json.items)
    for (const plat::Json& op : r.get("ops").items)
      if (op.get("op").text == "load") ++n_load;

  ImportRun run{scan, set, progress, stop, error, set + ": stopped"};
  Chips chips;
  if (!extract_chips(run, regions_json, n_load, chips)) return false;
  std::vector<Region> regions;
  if (!assemble_regions(run, regions_json, chips, regions)) return false;
  chips.clear();
  run.report(0.7f);

  std::error_code ec;
  const std::string scratch = data_root + "/" + set + ".part";
  const std::string folder = data_root + "/" + set;
  fs::create_directories(data_root, ec);
  fs::create_directory(scratch, ec);

  SetFiles out{run, scratch};
  if (!write_chip_files(run, regions, out)) return false;
  regions.clear();
  if (!write_manifest(run, *entry, regions_json, out)) return false;
  if (!move_into_place(scratch, folder, out.names, error)) return false;
  run.report(1.0f);
  return true;
}

}  // namespace

}  // namespace m3::roms
