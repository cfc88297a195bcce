#!/bin/sh
# Times the same guest under qemu-ppc and on the interpreter, REPEAT rounds (default 5) side
# by side, and prints the median of the rounds' time ratios on CPU time and on wall time.
# Usage: qemu_ratio.sh [BUILD_BENCH_DIR]   (default: the folder of this script)
set -e
here=${1:-$(cd "$(dirname "$0")" && pwd)}
exec "$here/bench_ppc_interp" --qemu --repeat "${REPEAT:-5}" "$here/guest"
