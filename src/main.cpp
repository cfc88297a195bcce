// ostrel: plays Model 3 racing games by emulating the arcade board.
#include <cstdio>
#include <cstring>

#include "version.h"

static void usage(FILE* out) {
  std::fprintf(out,
               "usage: ostrel [options]\n"
               "  --version        print the version and exit\n"
               "  --help           print this text and exit\n");
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("ostrel %s\n", OSTREL_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      usage(stdout);
      return 0;
    }
    std::fprintf(stderr, "ostrel: unrecognised argument: %s\n", argv[i]);
    usage(stderr);
    return 2;
  }
  std::printf("ostrel %s: nothing to run yet (the board and its games come next)\n", OSTREL_VERSION);
  return 0;
}
