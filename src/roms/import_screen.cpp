#include "roms/import_screen.h"

#include <cctype>
#include <cstdlib>

#include "plat/system.h"
#include "roms/set_list.h"

namespace m3::roms {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool plain_zip_name(const std::string& name) {
  if (name.size() <= 4) return false;
  for (unsigned char c : name)
    if (c < 32 || c >= 128 || c == '\\') return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".zip";
}

}  // namespace

std::string zip_file_name(const std::string& source, int index) {
  std::string name;
  if (source.empty() || source.back() != '/') {
    const size_t slash = source.rfind('/');
    const std::string piece = slash == std::string::npos ? source : source.substr(slash + 1);
    std::string decoded;
    for (size_t i = 0; i < piece.size();) {
      if (piece[i] == '%' && i + 2 < piece.size()) {
        const int hi = hex_value(piece[i + 1]), lo = hex_value(piece[i + 2]);
        decoded += char(hi < 0 || lo < 0 ? 0 : hi * 16 + lo);
        i += 3;
      } else {
        decoded += piece[i++];
      }
    }
    const size_t cut = decoded.find_last_of(":/");
    name = cut == std::string::npos ? decoded : decoded.substr(cut + 1);
  }
  if (plain_zip_name(name)) return name;
  return std::to_string(index + 1) + ".zip";
}

std::string home_folder() {
  // HOME set but empty means no home; USERPROFILE only stands in when HOME is unset.
  if (const char* h = std::getenv("HOME")) return h;
  return plat::user_variable("USERPROFILE");
}

std::string shorten_home(const std::string& folder, const std::string& home) {
  std::string h = home;
  while (h.size() > 1 && (h.back() == '/' || h.back() == '\\')) h.pop_back();
  if (h.empty() || h == "/" || h == "\\") return folder;
  if (folder.compare(0, h.size(), h) != 0) return folder;
  if (folder.size() > h.size() && folder[h.size()] != '/' && folder[h.size()] != '\\') return folder;
  std::string shown(1, '~');
  shown.append(folder, h.size(), std::string::npos);
  return shown;
}

std::string row_title(const std::string& set) {
  if (set == "dayto2pe") return "Daytona USA 2: Power Edition (dayto2pe.zip)";
  if (set == "daytona2") return "Battle on the Edge, its dome (daytona2.zip)";
  if (set == "scudplus") return "Scud Race Plus (scudplus.zip and scud.zip)";
  return set_description(set);
}

std::string row_status(const std::string& set, bool made, const SetStatus* entry) {
  if (made) return "Ready";
  if (!entry) return "Not found";
  if (entry->wanted != 0 && entry->wanted == entry->found) return "Found";
  if (entry->own_found != 0)
    return std::to_string(entry->wanted - entry->found) + " chips missing" + (set == "scudplus" ? " (scud.zip?)" : "");
  return "Not found";
}

std::string import_notice(const JobResult& run) {
  if (!run.error.empty()) return "Not made: " + run.error;
  if (!run.made.empty()) {
    std::string list;
    for (const std::string& s : run.made) list += (list.empty() ? "" : ", ") + set_description(s);
    return "Made: " + list;
  }
  if (!run.unreadable.empty()) {
    const ZipProblem& first = run.unreadable.front();
    const size_t more = run.unreadable.size() - 1;
    return "Could not read " + first.path + " (" + first.reason + ")" +
           (more ? ", nor " + std::to_string(more) + (more == 1 ? " other zip" : " other zips") : "") + ".";
  }
  if (run.zips_read > 0) return "Nothing new in these zips.";
  return "";
}

}  // namespace m3::roms
