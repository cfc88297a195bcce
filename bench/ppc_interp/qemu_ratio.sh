#!/bin/sh
# Times the same guest under qemu-ppc and on the interpreter and prints the time ratio; each
# side runs REPEAT times (default 3) and its fastest run counts, as the machine may be shared.
# Usage: qemu_ratio.sh [BUILD_BENCH_DIR]   (default: the folder of this script)
set -e
here=${1:-$(cd "$(dirname "$0")" && pwd)}
guest=$here/guest
repeat=${REPEAT:-3}
best=
i=0
while [ "$i" -lt "$repeat" ]; do
  t0=$(date +%s.%N)
  qemu-ppc -cpu 603e "$guest/guest.elf" >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  best=$(awk -v a="$t0" -v b="$t1" -v m="$best" 'BEGIN { t = b - a; if (m == "" || t < m) m = t; print m }')
  i=$((i + 1))
done
out=$("$here/bench_ppc_interp" --repeat "$repeat" "$guest")
echo "$out"
interp=$(echo "$out" | awk '/^seconds:/{print $2}')
awk -v q="$best" -v i="$interp" 'BEGIN {
  printf "qemu-ppc seconds: %.3f\n", q
  printf "interpreter / qemu-ppc time ratio: %.2f\n", i / q
}'
