#pragma once
// Scripted front-end input (M3_UI_SCRIPT) and pictures at given times (M3_UI_SHOTS): the
// steps are pushed into SDL's own event queue, so the picture loop and the controls take them
// as they take real input.
#include <cstdint>
#include <string>
#include <vector>

struct UiScriptStep {
  double time = 0;     // seconds on the program's clock; -1 once done
  int32_t key = 0;     // SDL key code of a key step
  bool up = false;     // release rather than press
  std::string text;    // typed text of a text step
  bool pad_start = false;
};

// Items "TIME:WHAT" joined by ','; TIME is T or T-R (release at R, else T + 0.08); WHAT is a
// key name, "=text" or "PadStart". Items without ':' are skipped; an unknown key name adds
// "M3_UI_SCRIPT: no key NAME\n" to errors and skips its item.
std::vector<UiScriptStep> parse_ui_script(const std::string& value, std::string& errors);
// Numbers joined by ','; the list ends at the first number not followed by ','.
std::vector<double> parse_ui_shots(const std::string& value);

// Pushes every step due by now and marks it done.
void replay_ui_script(std::vector<UiScriptStep>& steps, double now);
// Marks the shot times due by now taken; true when any was.
bool ui_shots_due(std::vector<double>& times, double now);
// "ui_012.5.png" for a picture at 12.5 seconds.
std::string ui_shot_name(double now);
