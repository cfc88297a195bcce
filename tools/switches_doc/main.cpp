// Writes docs/switches.md from the components' switch tables: to the path given, or to
// standard output.
#include <cstdio>
#include <string>

#include "plat/atomic_file.h"
#include "switches_doc.h"

int main(int argc, char** argv) {
  const std::string text = switches_doc::markdown();
  if (argc < 2) {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  std::string error;
  if (!plat::write_file_atomic(argv[1], text.data(), text.size(), error)) {
    std::fprintf(stderr, "switches_doc: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
