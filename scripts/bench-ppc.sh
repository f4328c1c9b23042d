#!/usr/bin/env bash
# Builds the PowerPC cross build's benchmarks and runs them under qemu-ppc: the code generator
# against the same algorithm built by powerpc g++ -O2 (static). Not part of CI.
#   bash scripts/bench-ppc.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${VDL_JOBS:-6}
cmake -S "$root" -B build/ppc -G Ninja -DVDL_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  --toolchain "$root/cmake/powerpc-linux-gnu.cmake" >/dev/null
ninja -C build/ppc -j"$jobs" bench_ppc_loops
for b in build/ppc/bench/ppc/bench_ppc_*; do
  echo "=== $(basename "$b")"
  qemu-ppc -L /usr/powerpc-linux-gnu "$b" 2>&1 | grep -v -E '^(Loading|VM file|compilation took|\.\.\.|Couldn|[a-z]+ loaded in|VM_Destroy)'
done
