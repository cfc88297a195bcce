/*
 * Cuts a link error's six-character prefix: "link: timeout" becomes "timeout".
 */
#include "app/shared/link_text.h"

std::string menu_link_text(const std::string& error) { return error.rfind("link: ", 0) == 0 ? error.substr(6) : error; }
