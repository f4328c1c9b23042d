#!/usr/bin/env bash
# Installs what is needed, builds the engine and the sample game directory (written by the
# project's own fixture code), and starts the engine on it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVDL_TESTS=OFF -DVDL_BENCH=OFF >/dev/null
ninja -C build/run vdl vdl_sample_game
# The player's files (configuration, demos, screenshots, bans, logs) live outside the checkout;
# a later "+set fs_homepath <dir>" among the arguments puts them elsewhere.
home="${XDG_DATA_HOME:-$HOME/.local/share}/vdl"
mkdir -p "$home"
exec build/run/vdl +set fs_basepath "$(pwd)/build/run/sample" +set fs_homepath "$home" "$@"
