#!/usr/bin/env bash
# The main job: build the host, pack the demo game, start the sample game
# server on a loopback port and let the host play the demo against it. The
# demo plays its scripted input and, told so by a platform message, quits by
# itself when it is done (at most 900 frames); the exit code is the host's.
# Frame 30 is drawn and written to build/demo-run/snapshot.png. Extra
# arguments go to gamehost. With --window a person plays instead: no script,
# no frame limit unless --frames is given, and the demo runs until the window
# is closed. The scripted run is recorded; the servers are then stopped and
# the recording replayed, its snapshot and WAV compared with the run's, and
# the job prints "replay identical: N frames" (or where the replay diverged).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" build
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGC_BUILD_TESTS=OFF -DGC_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target gamehost contentpack gameserver

run="$root/build/demo-run"
rm -rf "$run" && mkdir -p "$run"
"$build/src/tools/contentpack/contentpack" "$root/demo" "$run/pkg"
"$build/src/tools/contentpack/contentpack" verify "$run/pkg"

"$build/src/tools/gameserver/gameserver" 0 > "$run/server.out" &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [[ -s "$run/server.out" ]] && break
  sleep 0.05
done
port=$(awk '/^listening/ {print $2}' "$run/server.out")
[[ -n "$port" ]] || { echo "the sample game server did not start" >&2; exit 1; }

# The demo's pictures come from a web server on another loopback port.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$root/demo/web" > "$run/web.out" 2>&1 &
web=$!
trap 'kill $server $web 2>/dev/null || true; wait $server $web 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q 'port [0-9]' "$run/web.out" 2>/dev/null && break
  sleep 0.05
done
webport=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$run/web.out" | head -1)

# The servers' addresses come first, then the demo's pointer input: the host
# plays its commands in order, one door for all of them. With --window a
# person plays: no scripted input, no frame limit, no quit of the demo's own.
scripted=(--frames 900 --audio-out "$run/demo.wav" --record "$run/demo.rec")
quit='msg {"quitWhenDone":true}'
for arg in "$@"; do
  [[ "$arg" == --window ]] && { scripted=(); quit=""; }
done
{ [[ -n "$quit" ]] && printf '%s\n' "$quit"
  printf 'msg {"server":"127.0.0.1","port":%s}\n' "$port"
  printf 'msg {"gif":"http://127.0.0.1:%s/spinner.gif"}\n' "$webport"
  [[ -n "$quit" ]] && cat "$root/demo/input.txt"; } > "$run/input.txt"
status=0
"$build/src/host/gamehost" --content "$run/pkg" --data "$run/data" "${scripted[@]}" \
  --input "$run/input.txt" --platform-out "$run/platform.out" \
  --render --snapshot-at 30 "$run/snapshot.png" "$@" < /dev/null || status=$?
echo "--- Game.log"
cat "$run/data/VDXFiles/Game.log"
[[ -s "$run/snapshot.png" ]] && echo "--- the demo's frame 30: $run/snapshot.png"
[[ $status -ne 0 || ! -s "$run/demo.rec" ]] && exit $status

# The recording played back with no server and no network: the same frame
# 30 and the same sound, byte for byte.
kill $server $web 2>/dev/null || true
wait $server $web 2>/dev/null || true
trap - EXIT
echo "--- replay of $run/demo.rec, the servers stopped"
replayed=0
"$build/src/host/gamehost" --content "$run/pkg" --data "$run/replay-data" --replay "$run/demo.rec" \
  --platform-out "$run/replay-platform.out" --audio-out "$run/replay.wav" \
  --render --snapshot-at 30 "$run/replay-snapshot.png" > "$run/replay.out" 2> "$run/replay.err" || replayed=$?
grep -v '^\[' "$run/replay.err" >&2 || true
if [[ $replayed -ne 0 ]]; then
  echo "replay failed (exit code $replayed)"
  exit $replayed
fi
frames=$(sed -n 's/^gamehost: replay identical: \([0-9]*\) frames$/\1/p' "$run/replay.err")
for pair in "snapshot.png replay-snapshot.png" "demo.wav replay.wav" "platform.out replay-platform.out"; do
  set -- $pair
  if ! cmp -s "$run/$1" "$run/$2"; then
    echo "replay differs: $2 is not $1"
    exit 3
  fi
done
echo "replay identical: $frames frames"
exit 0
