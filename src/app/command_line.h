#pragma once
// The program's command line.
#include <cstdint>
#include <set>
#include <string>

#include "app/shared/options.h"

// ExitUsage: an unknown option or a value that does not parse (exit status 2).
enum class ParseResult { Run, ExitOk, ExitUsage };

extern const char* const kUsageText;
const char* program_version();

// Parses the arguments (printing what the options print, and one line on stderr for a usage
// error); Run goes on with the program.
ParseResult parse_command_line(int argc, char** argv, Options& o);
// "10,0x20,010" -> 10, 32, 8 (prefix picks the base); empty pieces are skipped. False, with
// the numbers before it kept, at a piece that is not an unsigned number or when there is none.
bool parse_frame_list(const std::string& text, std::set<uint64_t>& out);
