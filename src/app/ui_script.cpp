#include "app/ui_script.h"

#include <cstdio>
#include <cstdlib>

#include "plat/sdl/sdl.h"

namespace sdl = plat::sdl;

std::vector<UiScriptStep> parse_ui_script(const std::string& value, std::string& errors) {
  std::vector<UiScriptStep> steps;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    const std::string item = value.substr(start, end - start);
    start = end + 1;
    const size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    const std::string when = item.substr(0, colon), what = item.substr(colon + 1);
    const double t = std::atof(when.c_str());
    const size_t dash = when.find('-');
    const double r = dash == std::string::npos ? t + 0.08 : std::atof(when.c_str() + dash + 1);
    if (!what.empty() && what[0] == '=') {
      UiScriptStep s;
      s.time = t;
      s.text = what.substr(1);
      steps.push_back(s);
    } else if (what == "PadStart") {
      UiScriptStep s;
      s.time = t;
      s.pad_start = true;
      steps.push_back(s);
      s.time = r;
      s.up = true;
      steps.push_back(s);
    } else {
      const int32_t key = sdl::key_from_name(what);
      if (key == 0) {
        errors += "M3_UI_SCRIPT: no key " + what + "\n";
        continue;
      }
      UiScriptStep s;
      s.time = t;
      s.key = key;
      steps.push_back(s);
      s.time = r;
      s.up = true;
      steps.push_back(s);
    }
  }
  return steps;
}

std::vector<double> parse_ui_shots(const std::string& value) {
  std::vector<double> times;
  const char* p = value.c_str();
  while (*p) {
    char* end = nullptr;
    const double t = std::strtod(p, &end);
    if (end == p) break;
    times.push_back(t);
    if (*end != ',') break;
    p = end + 1;
  }
  return times;
}

void replay_ui_script(std::vector<UiScriptStep>& steps, double now) {
  for (UiScriptStep& s : steps) {
    if (s.time < 0 || s.time > now) continue;
    if (s.pad_start) sdl::push_pad_start(!s.up);
    else if (s.key != 0) sdl::push_key(s.key, !s.up);
    else sdl::push_text(s.text);
    s.time = -1;
  }
}

bool ui_shots_due(std::vector<double>& times, double now) {
  bool due = false;
  for (double& t : times)
    if (t >= 0 && t <= now) {
      t = -1;
      due = true;
    }
  return due;
}

std::string ui_shot_name(double now) {
  char name[48];
  std::snprintf(name, sizeof name, "ui_%05.1f.png", now);
  return name;
}
