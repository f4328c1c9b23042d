#!/usr/bin/env bash
# Installs what is needed, builds the engine and the sample game directory (written by the
# project's own fixture code), and starts the engine on it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVDL_TESTS=OFF -DVDL_BENCH=OFF >/dev/null
ninja -C build/run vdl vdl_sample_game
exec build/run/vdl +set fs_basepath "$(pwd)/build/run/sample" "$@"
