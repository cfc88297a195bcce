// Start-up's words on the data folder.
#include "app/data_folder.h"

#include "board/games.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// Inspects the data folder through error codes instead of exceptions and words the start-up
// messages about it. A set folder is recognised by its romset.json alone; the folder check uses
// the listing to suggest a set when the data root was given instead. A folder that cannot be read
// lists as empty.
std::vector<std::string> set_folders_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? "." : folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2) && fs::is_regular_file(it->path() / "romset.json", e2))
      names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string no_game_lines(const std::string& data_root, const std::string& tool) {
  // A root of "." gets no prefix, so the lines name "dayto2pe", while "data" gives
  // "data/dayto2pe".
  std::string root = data_root == "." ? "" : data_root + "/";
  std::string line = "data: no game made in " + (root.empty() ? std::string("./") : root) +
                     ": a game is a set folder there, " + root + "dayto2pe or " + root +
                     "scudplus, with romset.json and its ROM files\n";
  std::string hint =
      "data: give the zips (ostrel with the menu), give a set folder with --data DIR, or make our own "
      "test set: ";
  if (!tool.empty()) hint += tool + " " + root + "dayto2pe\n";
  else hint += "make_synthetic_set " + root + "dayto2pe (tools/synthetic_set in the build folder)\n";
  return line + hint;
}

bool check_set_folder(const std::string& data_path, std::string& error) {
  std::string folder = data_path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code ec;
  if (!fs::is_directory(folder.empty() ? "." : folder, ec)) {
    error = "data: " + folder + " is not a folder (--data names a set folder, e.g. data/dayto2pe)";
    return false;
  }
  if (fs::exists(folder + "/romset.json", ec)) return true;
  std::vector<std::string> sets = set_folders_in(folder);
  // With no set folders to suggest, true only means that this check has nothing to say.
  if (sets.empty()) return true;
  std::string list;
  for (const std::string& s : sets) list += (list.empty() ? "" : ", ") + s;
  // The first game the program plays, else the first found.
  std::string pick = sets.front();
  // The order of kGames decides, not the alphabet, and a game that is not offered is passed over.
  for (const m3::GameProfile& g : m3::kGames)
    if (g.offered && std::find(sets.begin(), sets.end(), g.set) != sets.end()) {
      pick = g.set;
      break;
    }
  error = "data: " + folder + " is a data folder holding the set folders " + list + ", not a set folder: try --data " +
          (folder == "/" ? "" : folder) + "/" + pick;
  return false;
}

std::string synthetic_set_tool() {
  std::error_code ec;
  // Linux's link to the running program, so the tool is found whatever the working folder is.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  fs::path tool = exe.parent_path() / "tools" / "synthetic_set" / "make_synthetic_set";
  if (!fs::is_regular_file(tool, ec) || ::access(tool.c_str(), X_OK) != 0) return "";
  std::string text = tool.string();
  std::string here = fs::current_path(ec).string();
  // The slash in the comparison keeps /work from matching /work2. From /work, /work/build/tools/x
  // becomes build/tools/x; from "/" the path stays absolute.
  if (!ec && here != "/" && text.compare(0, here.size() + 1, here + "/") == 0) text = text.substr(here.size() + 1);
  return text;
}
