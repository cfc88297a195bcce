#!/bin/sh
# Times the same guest under qemu-ppc and on the interpreter and prints the time ratio.
# Usage: qemu_ratio.sh [BUILD_BENCH_DIR]   (default: the folder of this script)
set -e
here=${1:-$(cd "$(dirname "$0")" && pwd)}
guest=$here/guest
t0=$(date +%s.%N)
qemu-ppc -cpu 603e "$guest/guest.elf" >/dev/null 2>&1 || true
t1=$(date +%s.%N)
out=$("$here/bench_ppc_interp" "$guest")
echo "$out"
interp=$(echo "$out" | awk '/^seconds:/{print $2}')
awk -v q0="$t0" -v q1="$t1" -v i="$interp" 'BEGIN {
  q = q1 - q0
  printf "qemu-ppc seconds: %.3f\n", q
  printf "interpreter / qemu-ppc time ratio: %.2f\n", i / q
}'
