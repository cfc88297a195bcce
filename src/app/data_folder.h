#pragma once
// What start-up says about the data folder when no game can be played from it.
#include <string>
#include <vector>

// Names of the folders inside folder that hold a romset.json, sorted.
std::vector<std::string> set_folders_in(const std::string& folder);

// The two lines (each "data: ...", ending in a line feed) for a data root without a made
// game; tool is the synthetic set writer's path, empty when it was not found.
std::string no_game_lines(const std::string& data_root, const std::string& tool);

// False, with one line, when the folder named by --data is no folder, or holds no romset.json
// but set folders of its own (the data root given where a set folder is wanted). Anything
// else is left to the loader's own errors.
bool check_set_folder(const std::string& data_path, std::string& error);

// The synthetic set writer built beside the program (the build folder's
// tools/synthetic_set/make_synthetic_set), relative to the working folder when it lies under
// it; empty when there is none.
std::string synthetic_set_tool();
