#!/bin/sh
# Builds the PowerPC timing workload. Usage: build.sh OUTDIR [ROUNDS]
# Writes OUTDIR/guest.elf (runs under qemu-ppc -cpu 603e; exit status is the checksum's low byte),
# OUTDIR/guest.bin (flat image loaded at 0x10000, entry 0x10000) and OUTDIR/guest.sym
# (addresses of _start, bench_exit and bench_result).
set -e
out=${1:?usage: build.sh OUTDIR [ROUNDS]}
rounds=${2:-200}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
powerpc-linux-gnu-gcc -mcpu=603e -O2 -ffreestanding -fno-builtin -nostdlib -static -msdata=none \
  -fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables \
  -Wl,--no-warn-rwx-segments,--build-id=none \
  -DROUNDS="$rounds" -T "$here/guest.ld" -o "$out/guest.elf" "$here/start.S" "$here/guest.c"
powerpc-linux-gnu-objcopy -O binary "$out/guest.elf" "$out/guest.bin"
powerpc-linux-gnu-nm "$out/guest.elf" |
  awk '$3=="bench_exit"||$3=="bench_result"||$3=="_start"{print $3, "0x"$1}' > "$out/guest.sym"
