#pragma once
// The M3_ environment variables: each is looked up once per process and cached, so a
// value read at start-up never changes under a running subsystem. A variable wins over
// the setting it tunes.
#include <cstdint>
#include <string>

namespace plat {

// The variable's text, or null when it is not set. The pointer stays valid for the process.
const char* env(const char* name);
// True when the variable is set to anything (including an empty text).
bool env_set(const char* name);
// The variable read as a number (strtoll/strtod rules); the fallback when unset or not a number.
int64_t env_int(const char* name, int64_t fallback);
double env_double(const char* name, double fallback);
// Sets a variable for this process before anything reads it (the --env option); the next
// lookup of that name reads it again.
void env_put(const char* name, const char* value);
// How many env_put calls there have been: a component's switch struct is read again when it
// has changed since the last read.
uint64_t env_generation();

}  // namespace plat
