// ostrel: plays Model 3 racing games by emulating the arcade board.
#include "app/app.h"

int main(int argc, char** argv) { return app_main(argc, argv); }
