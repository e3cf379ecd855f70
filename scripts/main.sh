#!/usr/bin/env bash
# The main job: build the host, then let it boot the root component, run its
# frames and tear down. Extra arguments go to gamehost.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" build
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGC_BUILD_TESTS=OFF -DGC_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target gamehost
run="$root/build/demo-run"
rm -rf "$run" && mkdir -p "$run/content"
"$build/src/gamehost" --content "$run/content" --data "$run/data" --frames 90 --dt 0.0333333 "$@"
echo "--- Game.log"
cat "$run/data/VDXFiles/Game.log"
