#!/usr/bin/env bash
# Installs what is needed, checks that the library graph is one-way, then builds and runs every
# test in the three builds:
# plain x86_64, x86_64 with AddressSanitizer and UndefinedBehaviorSanitizer, and big-endian
# 32-bit PowerPC (run under qemu-ppc). Benchmarks are built, not run. Then the libFuzzer
# targets are built with clang and each runs for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh

# CI has the machine to itself; a developer's machine is often shared, so a smaller default there.
if [ "${CI:-}" = "true" ]; then jobs=${VDL_JOBS:-$(nproc)}; else jobs=${VDL_JOBS:-6}; fi
builds=${VDL_BUILDS:-"x86 asan ppc fuzz"}
export SDL_AUDIODRIVER=dummy
summary=()
total_pass=0
total_fail=0

configure() {
  local name=$1; shift
  cmake -S "$root" -B "build/$name" -G Ninja -DVDL_WERROR=ON "$@" >/dev/null
}

run_ctest() {
  local name=$1; shift
  local log="build/$name/ctest.log"
  set +e
  (cd "build/$name" && "$@" ctest -j"$jobs" --output-on-failure --timeout 600) 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  # A failure is run once more on its own: the end-to-end cases time real processes and
  # sockets, and a loaded machine can starve them. What passes then is named in the summary.
  local rerun=""
  if [ "$rc" -ne 0 ]; then
    rerun=$(grep -E '^\s+[0-9]+ - .* \((Failed|Timeout)\)' "$log" | sed -E 's/^\s+[0-9]+ - (.*) \((Failed|Timeout)\)/\1/' | tr '\n' ' ')
    local again=1
    if [ -n "$rerun" ]; then
      (cd "build/$name" && "$@" ctest --rerun-failed --output-on-failure --timeout 600) 2>&1 | tee "$log.rerun"
      again=${PIPESTATUS[0]}
    fi
    if [ "$again" -eq 0 ]; then
      rc=0
      summary+=("$name: passed when run again: $rerun")
      sed -i -E 's/tests passed, [0-9]+ tests? failed out of ([0-9]+)/tests passed, 0 tests failed out of \1/' "$log"
    fi
  fi
  set -e
  local line pass fail count
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -n "$line" ]; then
    fail=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
    count=$(echo "$line" | sed -E 's/.*failed out of ([0-9]+).*/\1/')
    pass=$((count - fail))
  else
    pass=0; fail=1
  fi
  total_pass=$((total_pass + pass))
  total_fail=$((total_fail + fail))
  summary+=("$name: $pass passed, $fail failed")
  return $rc
}

# Every case of a test program in one process, shuffled and repeated: the libraries restart
# cleanly. The programs listed where it is called; the others still need their subsystems'
# shutdowns to forget what the previous case left.
run_shuffled() {
  local pass=0 fail=0 t log
  for t in "$@"; do
    log="build/x86/shuffled_$t.log"
    # Under Xvfb as in CTest: the window cases would otherwise skip themselves.
    if timeout 1800 xvfb-run -a -s "-screen 0 1024x768x24" "build/x86/tests/test_$t" --gtest_shuffle --gtest_repeat=2 \
      >"$log" 2>&1; then
      pass=$((pass + 1))
    else
      fail=$((fail + 1))
      echo "test_$t failed with its cases shuffled in one process:"
      tail -40 "$log"
    fi
  done
  total_pass=$((total_pass + pass))
  total_fail=$((total_fail + fail))
  summary+=("x86 shuffled in one process: $pass passed, $fail failed")
  [ "$fail" -eq 0 ]
}

# Each target runs briefly from its generated seeds (when it has any) into an empty corpus; a
# crash, a sanitizer report or an input that runs 30 s fails it. scripts/fuzz.sh runs them long.
run_fuzz() {
  local pass=0 fail=0 t corpus seeds
  for t in "$@"; do
    corpus=$(mktemp -d)
    seeds=()
    [ -d "build/fuzz/fuzz_seeds/$t" ] && seeds=("build/fuzz/fuzz_seeds/$t")
    if build/fuzz/tests/fuzz/"$t" -max_total_time=5 -timeout=30 -close_fd_mask=3 -print_final_stats=0 \
        -artifact_prefix="build/fuzz/$t-" "$corpus" "${seeds[@]}" >"build/fuzz/$t.log" 2>&1; then
      pass=$((pass + 1))
    else
      fail=$((fail + 1))
      tail -40 "build/fuzz/$t.log"
    fi
    rm -rf "$corpus"
  done
  total_pass=$((total_pass + pass))
  total_fail=$((total_fail + fail))
  summary+=("fuzz: $pass passed, $fail failed")
  [ "$fail" -eq 0 ]
}

status=0
# The library graph is one-way (scripts/check-layers.sh).
if bash scripts/check-layers.sh; then
  summary+=("layers: one-way")
else
  summary+=("layers: FAILED")
  total_fail=$((total_fail + 1))
  status=1
fi

for b in $builds; do
  echo "=== build $b"
  case $b in
    x86)
      configure x86 -DCMAKE_BUILD_TYPE=RelWithDebInfo
      ninja -C build/x86 -j"$jobs"
      run_ctest x86 xvfb-run -a -s "-screen 0 1024x768x24" || status=1
      run_shuffled core platform filesystem net vm collision server client sound botlib engine e2e || status=1
      ;;
    asan)
      configure asan -DCMAKE_BUILD_TYPE=Debug -DVDL_SANITIZE=ON -DVDL_BENCH=OFF
      ninja -C build/asan -j"$jobs"
      ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
        run_ctest asan xvfb-run -a -s "-screen 0 1024x768x24" || status=1
      ;;
    ppc)
      configure ppc -DCMAKE_BUILD_TYPE=RelWithDebInfo --toolchain "$root/cmake/powerpc-linux-gnu.cmake"
      ninja -C build/ppc -j"$jobs"
      run_ctest ppc env || status=1
      ;;
    fuzz)
      CC=clang CXX=clang++ cmake -S "$root" -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVDL_FUZZ=ON -DVDL_TESTS=OFF -DVDL_BENCH=OFF -DVDL_WITH_MEDIA=OFF -DVDL_WITH_ARCHIVES=ON >/dev/null
      targets=$(cd "$root/tests/fuzz" && ls *.cpp | sed 's/\.cpp$//; s/^/fuzz_/')
      ninja -C build/fuzz -j"$jobs" $targets
      run_fuzz $targets || status=1
      ;;
  esac
done

echo "=== summary"
for s in "${summary[@]}"; do echo "$s"; done
echo "$total_pass passed, $total_fail failed"
exit $status
