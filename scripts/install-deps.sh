#!/usr/bin/env bash
# Installs every Debian package that building, running and testing vdl needs.
# Idempotent: when everything is present it only checks and returns. VDL_SKIP_DEPS=1 skips it
# (a machine prepared by other means).
set -euo pipefail

if [ "${VDL_SKIP_DEPS:-0}" = "1" ]; then
  echo "install-deps: skipped (VDL_SKIP_DEPS=1)"
  exit 0
fi

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build g++ pkg-config git
  # engine dependencies
  libsdl2-dev libgl-dev libgl1-mesa-dev zlib1g-dev libminizip-dev libjpeg-dev
  libogg-dev libvorbis-dev libopus-dev libopusfile-dev libcurl4-openssl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev libssl-dev
  clang libclang-rt-14-dev
  xvfb xauth mesa-utils xdotool ffmpeg
  dante-server iproute2
  # big-endian PowerPC build, run under emulation
  g++-powerpc-linux-gnu qemu-user
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: installing them needs root or sudo, and neither is available here." >&2
    echo "install-deps: install them as root (apt-get install ${missing[*]})," >&2
    echo "install-deps: or set VDL_SKIP_DEPS=1 to go on without them." >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
# dante-server's package starts a daemon on installation; the tests start their own on loopback.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl stop danted 2>/dev/null || true; fi
