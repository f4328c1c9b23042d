#!/usr/bin/env bash
# Soak run (by hand, not in CI): a dedicated vdl server on the generated sample game, on
# 127.0.0.1 only, with many fake clients walking its rooms into the walls for a set time. Reports snapshot pacing, the
# server's CPU time per server frame, its slowest frames (com_speeds), its memory before and
# after, and every client that lost sync; exits non-zero when one did.
#   bash scripts/soak.sh [clients (64)] [seconds (300)]
set -euo pipefail
cd "$(dirname "$0")/.."
clients=${1:-64}
seconds=${2:-300}
build=build/x86
cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C $build vdl vdl_sample_game soak_clients >/dev/null

work=$(mktemp -d)
trap '[ -n "${SOAK_KEEP:-}" ] && echo "soak: log in $work/server.log" || rm -rf "$work"' EXIT
port=$((27960 + RANDOM % 20000))
# cl_noprint keeps com_speeds' line a frame out of the server's window, which would otherwise be
# drawn again every frame and count in the server's CPU time.
$build/vdl +set fs_basepath "$(pwd)/$build/sample" +set fs_homepath "$work" +set net_ip 127.0.0.1 \
  +set net_port $port +set dedicated 1 +set sv_maxclients 64 +set sv_pure 0 +set vm_game 1 \
  +set rconPassword soak +set com_speeds 1 +set cl_noprint 1 +map vdlrooms >"$work/server.log" 2>&1 &
server=$!
status=0
$build/bench/soak_clients --port $port --clients "$clients" --seconds "$seconds" --pid $server || status=$?
# The server is told to quit over its remote console, then waited for (and killed if it hangs).
printf '\xff\xff\xff\xffrcon soak quit' >/dev/udp/127.0.0.1/$port || true
for _ in $(seq 50); do kill -0 $server 2>/dev/null || break; sleep 0.1; done
kill $server 2>/dev/null && echo "soak: the server did not quit" && status=1
wait $server 2>/dev/null || true

# com_speeds prints one line per engine frame; "sv" and "gm" are the server's and the game
# module's milliseconds in it (whole milliseconds: most frames run no server frame and show 0).
awk '/^frame:/ { gsub(/: +/, ":"); for (i = 2; i <= NF; i++) { split($i, kv, ":"); v[kv[1]] = kv[2] }
       t = v["sv"] + v["gm"]; n++; if (t > 0) busy++; if (t > max) max = t; hist[t > 5 ? 6 : t]++ }
     END { if (!n) { print "soak: no com_speeds lines"; exit }
           printf "soak: %d engine frames, %d with server work of 1 ms or more, slowest %d ms\n", n, busy, max
           printf "soak: server ms per engine frame:"; for (t = 0; t <= 6; t++) printf " %s%d:%d", t == 6 ? ">" : "", t == 6 ? 5 : t, hist[t]
           printf "\n" }' "$work/server.log"
# (the renderer's extension list names extensions with "error" in them)
problems() { grep -iE "error|warning|overflow" "$work/server.log" | grep -v "^GL_EXTENSIONS:" || true; }
echo "soak: $(problems | wc -l) server log lines with errors, warnings or overflows"
problems | sort | uniq -c | sort -rn | head -5
exit $status
