// stb_truetype's implementation, built without a rectangle packer: its own row packer places the
// glyphs, rectangles left to right and a new row below the tallest of the last.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
