/*
 * Builds zips of made-up chip images whose CRC-32s match those in the set list, and can run the
 * scanner and importer on them. Chips are read from the set list, each gets a patterned image
 * whose last four bytes force the listed CRC, and the images are grouped into zips written header
 * by header. Requested faults go in either while an entry is built or as byte patches once its zip
 * is closed. To place given bytes in crom.bin, the set's load and copy operations are followed
 * backwards to chip bytes, and the touched chips get their CRC forced again.
 */
#include "support/forged_zips.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "roms/import.h"
#include "roms/scan.h"
#include "roms/set_list.h"

namespace forge {

namespace {

// The usual reflected CRC-32 table with its inverse: by_top gives the index whose entry has a
// given top byte, which is what lets crc_tail run the CRC backwards.
struct CrcTables {
  uint32_t table[256];
  uint8_t by_top[256];
  CrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
      by_top[c >> 24] = uint8_t(i);  // the top bytes of the table are all different
    }
  }
};
const CrcTables& tables() {
  static const CrcTables t;
  return t;
}

uint32_t crc_of(const uint8_t* p, size_t n) { return uint32_t(crc32(crc32(0L, Z_NULL, 0), p, uInt(n))); }

// Zip fields are little-endian, so the low byte goes first; bits above 16 are dropped.
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// Window bits of -15 make a raw deflate stream with no zlib header or checksum, the form a zip
// entry holds. The output is sized by deflateBound, so one Z_FINISH call is enough.
bool deflate_raw(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&zs, uLong(in.size())));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = uInt(in.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  int r = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return r == Z_STREAM_END;
}

}  // namespace

std::vector<uint8_t> deflated_zeros(uint64_t size) {
  constexpr uint64_t kUnit = 1 << 20;
  const std::vector<uint8_t> zeros(kUnit, 0);
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // A full flush resets the window and ends on a byte boundary: the unit's bytes inflate to a
  // megabyte of zeros wherever they stand, and what follows depends on nothing before it.
  std::vector<uint8_t> unit(deflateBound(&zs, uLong(kUnit)) + 64), tail(unit.size());
  zs.next_in = const_cast<Bytef*>(zeros.data());
  zs.avail_in = uInt(kUnit);
  zs.next_out = unit.data();
  zs.avail_out = uInt(unit.size());
  bool ok = deflate(&zs, Z_FULL_FLUSH) == Z_OK && zs.avail_in == 0;
  unit.resize(zs.total_out);
  const uLong before = zs.total_out;
  zs.next_in = const_cast<Bytef*>(zeros.data());
  zs.avail_in = uInt(size % kUnit);
  zs.next_out = tail.data();
  zs.avail_out = uInt(tail.size());
  ok = ok && deflate(&zs, Z_FINISH) == Z_STREAM_END;
  // total_out runs on over both deflate calls, so the tail's length is the difference.
  tail.resize(zs.total_out - before);
  deflateEnd(&zs);
  if (!ok) return {};
  std::vector<uint8_t> out;
  out.reserve(unit.size() * (size / kUnit) + tail.size());
  for (uint64_t i = 0; i < size / kUnit; ++i) out.insert(out.end(), unit.begin(), unit.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

namespace {

// Mode r+b changes bytes in place without truncating the file. The result of fclose counts too,
// since a buffered write may fail only there.
bool patch_file(const std::string& path, uint64_t offset, const void* bytes, size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  bool ok = std::fseek(f, long(offset), SEEK_SET) == 0 && std::fwrite(bytes, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// Lists the load operations of every region in list order. plant_crom pairs chips with operations
// by that position, so the order and the filter here must match its own walk.
std::vector<Chip> set_chips(const std::string& set) {
  std::vector<Chip> chips;
  const plat::Json& entry = m3::roms::set_list().get(set);
  for (const plat::Json& r : entry.get("regions").items)
    for (const plat::Json& op : r.get("ops").items) {
      if (op.get("op").text != "load") continue;
      Chip c;
      c.region = r.get("tag").text;
      c.name = op.get("name").text;
      c.crc = uint32_t(std::strtoul(op.get("crc").text.c_str(), nullptr, 16));
      c.size = uint32_t(op.get("size").integer);
      c.offset = uint64_t(op.get("offset").integer);
      c.group = uint32_t(op.get("group").integer);
      c.reverse = op.get("reverse").boolean;
      c.skip = uint32_t(op.get("skip").integer);
      chips.push_back(c);
    }
  return chips;
}

// For one set, chips whose names start with mpr-19 or epr-19 belong in a second zip, which
// write_set_zips leaves out unless with_parent is on.
std::string zip_name_of(const std::string& set, const Chip& chip) {
  if (set == "scudplus" && (chip.name.rfind("mpr-19", 0) == 0 || chip.name.rfind("epr-19", 0) == 0)) return "scud.zip";
  return set + ".zip";
}

// Returns the four bytes that, appended to data with CRC crc_of_data, make the whole CRC equal
// target. Each backward step loses the register's low byte, but the top byte stays known for
// exactly four steps, enough to fix all four indexes. With no data (CRC 0) and target 0xFFFFFFFF,
// every index is 0 and the bytes are FF FF FF FF.
std::array<uint8_t, 4> crc_tail(uint32_t crc_of_data, uint32_t target) {
  const CrcTables& t = tables();
  // Walk back from the wanted register to the table index each of the 4 steps must use,
  // then forward from the register after the data to the bytes that select them.
  uint8_t idx[4];
  uint32_t r = ~target;
  for (int k = 3; k >= 0; --k) {
    idx[k] = t.by_top[r >> 24];
    r = (r ^ t.table[idx[k]]) << 8;
  }
  std::array<uint8_t, 4> b{};
  uint32_t reg = ~crc_of_data;
  for (int k = 0; k < 4; ++k) {
    b[size_t(k)] = uint8_t((reg ^ idx[k]) & 0xFF);
    reg = (reg >> 8) ^ t.table[idx[k]];
  }
  return b;
}

// Overwrites the last four bytes rather than appending, so the size stays the same; data must hold
// at least four bytes.
void forge_crc(std::vector<uint8_t>& data, uint32_t target) {
  size_t n = data.size() - 4;
  std::array<uint8_t, 4> tail = crc_tail(crc_of(data.data(), n), target);
  std::memcpy(data.data() + n, tail.data(), 4);
}

// The same CRC and size give the same image. The low bit set in the fourth pattern byte keeps the
// fill from being all zeros.
std::vector<uint8_t> chip_image(uint32_t crc, uint32_t size) {
  std::vector<uint8_t> d(size);
  uint32_t mix = crc * 0x9E3779B1u;
  uint8_t pattern[4] = {uint8_t(mix >> 24), uint8_t(mix >> 16), uint8_t(mix >> 8), uint8_t(mix | 1)};
  for (uint32_t i = 0; i < size; ++i) d[i] = pattern[i & 3];
  // Each marker is the chip's CRC and its own offset, both big-endian. The extra 4 in the bound
  // keeps markers out of the tail that forge_crc overwrites.
  for (uint64_t o = 0; o + 8 + 4 <= size; o += kMarkerStep) {
    uint8_t* m = d.data() + o;
    for (int k = 0; k < 4; ++k) {
      m[k] = uint8_t(crc >> (24 - 8 * k));
      m[4 + k] = uint8_t(uint32_t(o) >> (24 - 8 * k));
    }
  }
  if (size >= 4) forge_crc(d, crc);
  return d;
}

bool write_zip(const std::string& path, const std::vector<ZipEntry>& entries, std::string& error,
               std::vector<ZipPlacement>* where) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": could not be written";
    return false;
  }
  std::vector<uint8_t> central;
  uint64_t pos = 0;
  bool ok = true;
  if (where) where->clear();
  for (const ZipEntry& e : entries) {
    std::vector<uint8_t> packed;
    const std::vector<uint8_t>* body = &e.data;
    uint16_t method = 0;
    // Listed-only and ready-packed entries state the caller's CRC and size unchecked, so the
    // headers may disagree with the body; for the rest both are computed from the data.
    const bool claimed = e.listed_only || !e.packed.empty();
    uint32_t crc = claimed ? e.crc : crc_of(e.data.data(), e.data.size());
    uint32_t usize = uint32_t(claimed ? e.size : e.data.size());
    static const std::vector<uint8_t> none;
    if (e.listed_only) {
      body = &none;
    } else if (!e.packed.empty()) {
      body = &e.packed;
      method = 8;
    } else if (!e.store) {
      if (!deflate_raw(e.data, packed)) ok = false;
      body = &packed;
      method = 8;
    }
    std::vector<uint8_t> h;
    put32(h, 0x04034b50);
    put16(h, 20);
    put16(h, 0);
    put16(h, method);
    put16(h, 0);     // time
    put16(h, 0x21);  // date: 1980-01-01
    put32(h, crc);
    put32(h, uint32_t(body->size()));
    put32(h, usize);
    put16(h, uint16_t(e.name.size()));
    put16(h, 0);
    h.insert(h.end(), e.name.begin(), e.name.end());
    // The data starts after the 30-byte local header and the name: an entry at 0 with an 8-letter
    // name has its data at 38.
    if (where) where->push_back({pos, pos + h.size(), body->size()});

    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, uint32_t(body->size()));
    put32(central, usize);
    put16(central, uint16_t(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    // This must be the start of the local header, so pos may only advance after the record is
    // built.
    put32(central, uint32_t(pos));
    central.insert(central.end(), e.name.begin(), e.name.end());

    ok = ok && std::fwrite(h.data(), 1, h.size(), f) == h.size();
    ok = ok && (body->empty() || std::fwrite(body->data(), 1, body->size(), f) == body->size());
    pos += h.size() + body->size();
  }
  std::vector<uint8_t> end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  // Counts have 16 bits and offsets 32, so an archive must stay within 65535 entries and 4 GiB.
  put16(end, uint16_t(entries.size()));
  put16(end, uint16_t(entries.size()));
  put32(end, uint32_t(central.size()));
  put32(end, uint32_t(pos));
  put16(end, 0);
  ok = ok && std::fwrite(central.data(), 1, central.size(), f) == central.size();
  ok = ok && std::fwrite(end.data(), 1, end.size(), f) == end.size();
  if (std::fclose(f) != 0) ok = false;
  if (!ok) error = path + ": could not be written";
  return ok;
}

bool write_set_zips(const std::string& set, const std::string& folder, const Options& opt, std::string& error,
                    std::vector<std::string>* paths) {
  std::vector<Chip> chips = set_chips(set);
  if (chips.empty()) {
    error = "unknown set " + set;
    return false;
  }
  // zip name -> entries, kept in list order
  std::vector<std::pair<std::string, std::vector<ZipEntry>>> zips;
  // Runs parallel to zips: the same z and i pick the entry, its name and later its placement, so
  // both lists must grow together.
  std::vector<std::pair<std::string, std::vector<std::string>>> names;
  for (const Chip& c : chips) {
    if (opt.omit.count(c.name)) continue;
    std::string zip = zip_name_of(set, c);
    if (zip != set + ".zip" && !opt.with_parent) continue;
    size_t z = 0;
    while (z < zips.size() && zips[z].first != zip) ++z;
    if (z == zips.size()) {
      zips.push_back({zip, {}});
      names.push_back({zip, {}});
    }
    ZipEntry e;
    e.name = c.name;
    // The first matching case wins: listed only, then bomb, then wrong size, then a given or
    // generated image.
    if (opt.listed_only) {
      e.listed_only = true;
      e.crc = c.crc;
      e.size = opt.wrong_size.count(c.name) ? c.size + 4096 : c.size;
    } else if (opt.bombs.count(c.name)) {
      e.packed = deflated_zeros(opt.bombs.at(c.name));
      e.crc = c.crc;
      e.size = c.size;
    } else if (opt.wrong_size.count(c.name)) {
      // The longer image still has the listed CRC, so only its size is wrong.
      e.data = chip_image(c.crc, c.size + 4096);
    } else {
      auto img = opt.images.find(c.name);
      e.data = img != opt.images.end() ? img->second : chip_image(c.crc, c.size);
    }
    // Stored data lets one flipped byte spoil the CRC without upsetting the inflater, and makes
    // file positions match positions in data.
    e.store = opt.damaged.count(c.name) > 0;
    zips[z].second.push_back(std::move(e));
    names[z].second.push_back(c.name);
  }
  for (size_t z = 0; z < zips.size(); ++z) {
    std::string path = folder + "/" + zips[z].first;
    std::vector<ZipPlacement> where;
    if (!write_zip(path, zips[z].second, error, &where)) return false;
    for (size_t i = 0; i < where.size(); ++i) {
      const std::string& name = names[z].second[i];
      if (opt.damaged.count(name) && where[i].data_size > 0) {
        uint64_t at = where[i].data_offset + where[i].data_size / 2;
        uint8_t b = zips[z].second[i].data[where[i].data_size / 2] ^ 0x55;
        if (!patch_file(path, at, &b, 1)) {
          error = path + ": could not be damaged";
          return false;
        }
      }
      if (opt.unreadable.count(name) && where[i].data_size > 0) {
        // 0xFF opens a final deflate block of the reserved type: inflating fails at once.
        static const uint8_t bad = 0xFF;
        if (!patch_file(path, where[i].data_offset, &bad, 1)) {
          error = path + ": could not be damaged";
          return false;
        }
      }
    }
    if (paths) paths->push_back(path);
  }
  return true;
}

namespace {

// A load uses only chip, which carries its own offset; a copy uses from, src, offset and size.
struct Op {
  bool load = false;
  const Chip* chip = nullptr;
  std::string from;
  uint64_t src = 0, offset = 0, size = 0;
};

// The chip byte that ends up at byte p of "user1" after the first `limit` operations.
bool source_of(const std::vector<Op>& ops, size_t limit, uint64_t p, const Chip*& chip, uint64_t& at) {
  // Later operations overwrite earlier ones, so the search runs from the last to the first.
  for (size_t i = limit; i-- > 0;) {
    const Op& op = ops[i];
    if (op.load) {
      const Chip& c = *op.chip;
      if (p < c.offset) continue;
      // With group 2 and skip 6 the stride is 8, so byte 9 past the offset gives k 1 and j 1: chip
      // byte 3, or 2 when reversed. A j beyond the group falls in the gap left for other chips.
      uint64_t stride = c.group + c.skip, k = (p - c.offset) / stride, j = (p - c.offset) % stride;
      if (j >= c.group || k >= c.size / c.group) continue;
      chip = &c;
      at = k * c.group + (c.reverse ? c.group - 1 - j : j);
      return true;
    }
    // A copy took the bytes as they stood then, so only operations before it are searched; the
    // shrinking limit also ends the recursion.
    if (op.from == "user1" && p >= op.offset && p < op.offset + op.size)
      return source_of(ops, i, op.src + (p - op.offset), chip, at);
  }
  return false;
}

}  // namespace

// On failure, images may already hold some planted bytes whose chips have not had their CRC forced
// again.
bool plant_crom(const std::string& set, const std::vector<uint8_t>& image, uint32_t crom_offset,
                std::map<std::string, std::vector<uint8_t>>& images, std::string& error) {
  if (uint64_t(crom_offset) + image.size() > 8388608) {
    error = "plant: the image does not fit crom.bin";
    return false;
  }
  std::vector<Chip> chips = set_chips(set);
  std::vector<Op> ops;
  const plat::Json& entry = m3::roms::set_list().get(set);
  size_t chip_index = 0;
  for (const plat::Json& r : entry.get("regions").items) {
    bool user1 = r.get("tag").text == "user1";
    for (const plat::Json& o : r.get("ops").items) {
      bool load = o.get("op").text == "load";
      // The index advances for loads in every region, before others than user1 are skipped, or
      // later chips would be paired wrongly.
      const Chip* c = load ? &chips[chip_index++] : nullptr;
      if (!user1) continue;
      Op op;
      op.load = load;
      op.chip = c;
      if (!load) {
        op.from = o.get("from").text;
        op.src = uint64_t(o.get("src").integer);
        op.offset = uint64_t(o.get("offset").integer);
        op.size = uint64_t(o.get("size").integer);
      }
      ops.push_back(op);
    }
  }
  if (ops.empty()) {
    error = "unknown set " + set;
    return false;
  }
  std::set<const Chip*> touched;
  for (size_t i = 0; i < image.size(); ++i) {
    const Chip* c = nullptr;
    uint64_t at = 0;
    if (!source_of(ops, ops.size(), crom_offset + i, c, at)) {
      error = "plant: crom.bin byte " + std::to_string(crom_offset + i) + " comes from no chip";
      return false;
    }
    // The last four bytes are kept for the CRC: in a chip of 256 bytes, 251 is the last position
    // that can be planted.
    if (at >= uint64_t(c->size) - 4) {
      error = "plant: crom.bin byte " + std::to_string(crom_offset + i) + " holds the forged CRC of " + c->name;
      return false;
    }
    // An image already in the map is built upon, so several plants can share a chip.
    auto& img = images[c->name];
    if (img.empty()) img = chip_image(c->crc, c->size);
    img[at] = image[i];
    touched.insert(c);
  }
  // Forced once per chip after all bytes are in, since any later change would spoil the CRC again.
  for (const Chip* c : touched) forge_crc(images[c->name], c->crc);
  return true;
}

// An empty image gives the plain set. A folder that could not be created shows up as a failed zip
// write.
bool make_set_folder(const std::string& set, const std::vector<uint8_t>& image, uint32_t crom_offset,
                     const std::string& zip_folder, const std::string& data_root, std::string& error) {
  Options opt;
  if (!image.empty() && !plant_crom(set, image, crom_offset, opt.images, error)) return false;
  std::error_code ec;
  std::filesystem::create_directories(zip_folder, ec);
  std::vector<std::string> paths;
  if (!write_set_zips(set, zip_folder, opt, error, &paths)) return false;
  m3::roms::ZipScan scan = m3::roms::scan_zips(paths, {});
  return m3::roms::import_set(scan, set, data_root, {}, error);
}

}  // namespace forge
