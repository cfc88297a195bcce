#include "roms/scan.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "plat/system.h"
#include "roms/set_list.h"
#include "roms/zip_file.h"

namespace fs = std::filesystem;

namespace m3::roms {

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// Entry names of a folder; empty when it cannot be read.
std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
  return names;
}

uint32_t parse_crc(const std::string& text) { return uint32_t(std::strtoul(text.c_str(), nullptr, 16)); }

template <typename F>
void for_each_load(const plat::Json& set, F&& f) {
  for (const plat::Json& region : set.get("regions").items)
    for (const plat::Json& op : region.get("ops").items)
      if (op.get("op").text == "load") f(op);
}

}  // namespace

std::map<uint32_t, uint64_t> wanted_chips() {
  std::map<uint32_t, uint64_t> wanted;
  for (const auto& s : set_list().members)
    for_each_load(s.second, [&](const plat::Json& op) {
      wanted.emplace(parse_crc(op.get("crc").text), uint64_t(op.get("size").integer));
    });
  return wanted;
}

void add_folder_once(std::vector<std::string>& list, const std::string& path) {
  if (!is_directory(path)) return;
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

int folder_rank(const std::string& path) { return lower(path).find("model3") != std::string::npos ? 0 : 3; }

bool folder_before(const std::string& a, const std::string& b) {
  int ra = folder_rank(a), rb = folder_rank(b);
  if (ra != rb) return ra < rb;
  return a < b;  // std::string compares bytes as unsigned char
}

void add_emulator_folders(std::vector<std::string>& list, const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : folder_entries(folder)) {
    std::string l = lower(name);
    if (l == "model3" || l == "arcade") found.push_back(folder + "/" + name);
  }
  std::sort(found.begin(), found.end(), folder_before);
  for (const std::string& p : found) add_folder_once(list, p);
}

std::vector<std::string> search_folders(const std::vector<std::string>& profiles,
                                        const std::vector<std::string>& volumes) {
  std::vector<std::string> list;
  for (const std::string& home : profiles) {
    if (home.empty()) continue;
    add_emulator_folders(list, home + "/Emulation/roms");
    add_folder_once(list, home + "/arcade/roms");
  }
  for (const std::string& root : volumes) {
    add_emulator_folders(list, root + "/Emulation/roms");
    add_emulator_folders(list, root + "/RetroBat/roms");
    add_folder_once(list, root + "/Arcade/roms");
  }
  return list;
}

std::vector<std::string> mounted_volumes(const std::string& user) {
  std::vector<std::string> parents;
  if (!user.empty()) {
    parents.push_back("/media/" + user);
    parents.push_back("/run/media/" + user);
  }
  parents.push_back("/mnt");
  std::vector<std::string> roots;
  for (const std::string& parent : parents) {
    std::vector<std::string> here;
    for (const std::string& name : folder_entries(parent)) {
      std::string p = parent + "/" + name;
      if (is_directory(p)) here.push_back(p);
    }
    std::sort(here.begin(), here.end());
    roots.insert(roots.end(), here.begin(), here.end());
  }
  return roots;
}

std::vector<std::string> default_search_folders() {
  // Listing mount points never waits for a medium, so there is no prompt to suppress.
  std::string user = plat::user_variable("USER");
  if (user.empty()) user = plat::user_variable("LOGNAME");
  return search_folders({plat::user_variable("USERPROFILE"), plat::user_variable("HOME")}, mounted_volumes(user));
}

void ZipFinder::add_path(const std::string& path) {
  if (taken.insert(path).second) candidates.push_back(path);
}

void ZipFinder::add_folder(const std::string& folder, bool known_only) {
  std::vector<std::string> paths;
  for (const std::string& name : folder_entries(folder)) {
    if (name.size() < 4) continue;
    std::string l = lower(name);
    if (l.compare(l.size() - 4, 4, ".zip") != 0) continue;
    if (known_only && !known.count(l.substr(0, l.size() - 4))) continue;
    paths.push_back(folder + "/" + name);
  }
  std::sort(paths.begin(), paths.end());
  for (const std::string& p : paths) add_path(p);
}

namespace {

// The reason a zip did not open, from libzip's error.
std::string open_failure(int code, int system_error) {
  switch (code) {
    case ZIP_ER_NOZIP: return "not a zip file, or cut short";
    case ZIP_ER_INCONS: return "its zip directory is damaged";
    case ZIP_ER_MEMORY: return "out of memory";
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      if (system_error) return std::strerror(system_error);
      break;
    default: break;
  }
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

// Opens a regular file as a zip; null with why otherwise. A FIFO or device is never opened,
// so nothing waits on it.
zip_t* open_scanned_zip(const std::string& path, std::string& why, bool& missing) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  missing = st.type() == fs::file_type::not_found;
  if (ec) {
    why = ec.message();
    return nullptr;
  }
  if (!fs::is_regular_file(st)) {
    why = fs::is_directory(st) ? "a folder, not a zip file" : "not a regular file";
    return nullptr;
  }
  const uintmax_t size = fs::file_size(path, ec);
  if (!ec && size == 0) {
    why = "the file is empty";
    return nullptr;
  }
  int err = 0;
  errno = 0;
  zip_t* za = open_zip(path, &err);
  if (!za) why = open_failure(err, errno);
  return za;
}

}  // namespace

ZipScan scan_zips(const std::vector<std::string>& paths, const std::vector<std::string>& folders,
                  const std::function<bool()>& stop) {
  ZipFinder finder;
  for (const auto& s : set_list().members) {
    finder.known.insert(lower(s.first));
    const std::string& parent = s.second.get("parent").text;
    if (!parent.empty()) finder.known.insert(lower(parent));
  }
  for (const std::string& p : paths) {
    if (is_directory(p)) finder.add_folder(p, false);
    else finder.add_path(p);
  }
  for (const std::string& f : folders)
    if (is_directory(f)) finder.add_folder(f, true);

  const std::map<uint32_t, uint64_t> wanted = wanted_chips();
  ZipScan scan;
  for (const std::string& path : finder.candidates) {
    if (stop && stop()) break;
    std::string why;
    bool missing = false;
    zip_t* za = open_scanned_zip(path, why, missing);
    if (!za) {
      // A folder that is not there (the default "roms" on a first start) holds nothing to
      // read; a zip that is not there is told.
      const std::string l = lower(path);
      if (!missing || (l.size() >= 4 && l.compare(l.size() - 4, 4, ".zip") == 0))
        scan.unreadable.push_back({path, why});
      continue;
    }
    int32_t index = int32_t(scan.zips.size());
    scan.zips.push_back(path);
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0) continue;
      if ((st.valid & ZIP_STAT_NAME) && st.name && *st.name && st.name[std::strlen(st.name) - 1] == '/')
        continue;  // a directory
      if (!(st.valid & ZIP_STAT_CRC) || !(st.valid & ZIP_STAT_SIZE)) continue;
      auto w = wanted.find(st.crc);
      // An entry of another size is not the chip, whatever its CRC says: it must not
      // shadow a good copy in a later zip.
      if (w == wanted.end() || st.size != w->second) continue;
      scan.by_crc.emplace(st.crc, ChipPlace{index, int32_t(i)});
    }
    zip_discard(za);
  }
  return scan;
}

std::vector<SetStatus> make_catalogue(const ZipScan& scan) {
  std::vector<SetStatus> out;
  const plat::Json& sets = set_list();
  for (const auto& s : sets.members) {
    SetStatus st;
    st.name = s.first;
    st.description = s.second.get("description").text;
    st.parent = s.second.get("parent").text;
    std::set<uint32_t> others;
    for (const auto& o : sets.members)
      if (&o != &s)
        for_each_load(o.second, [&](const plat::Json& op) { others.insert(parse_crc(op.get("crc").text)); });
    for_each_load(s.second, [&](const plat::Json& op) {
      ++st.wanted;
      uint32_t crc = parse_crc(op.get("crc").text);
      if (scan.by_crc.count(crc)) {
        ++st.found;
        if (!others.count(crc)) ++st.own_found;
      } else {
        st.missing.push_back(op.get("name").text);
      }
    });
    out.push_back(std::move(st));
  }
  return out;
}

}  // namespace m3::roms
