// The bus is header-only for inlining; this unit anchors the component library.
#include "ppc/bus.h"
#include "ppc/native_code.h"
