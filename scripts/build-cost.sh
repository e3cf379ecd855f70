#!/usr/bin/env bash
# Measures what the build costs, for docs/build-cost.md: compile units each
# linked target needs, the CPU time (user+sys) of a build from scratch and of
# a rebuild after touching one bottom-layer header, and of the whole test
# command per configuration. CPU time, not wall time: the machine may be
# shared. Works on a scratch copy of a commit, so the tree is left alone.
# Usage: scripts/build-cost.sh [COMMIT] [OUT-DIR]   (defaults: HEAD, /tmp/gc-build-cost)
# Set SKIP_TEST=1 to leave out the test command.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rev="${1:-HEAD}"; out="${2:-/tmp/gc-build-cost}"
jobs="${JOBS:-$(nproc)}"
mkdir -p "$out"; tree="$out/tree"; rm -rf "$tree"; mkdir -p "$tree"
git -C "$root" archive "$rev" | tar -x -C "$tree"
cd "$tree"
b=build/cost
cmake -S . -B $b -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$out/configure.log" 2>&1 || exit 1
# Object files each linked target is built from (its own and its libraries').
( cd $b && ninja -t targets all | awk -F: '{print $1}' |
  grep -vE '\.(o|a|so|cmake|txt|json|gch|hxx)$|/|^(all|clean|help|install|edit_cache|rebuild_cache|test)$|cmake_object_order' |
  while read -r t; do n=$(ninja -t inputs "$t" 2>/dev/null | grep -c '\.o$'); [[ $n -gt 0 ]] && echo "$t $n"; done |
  sort ) > "$out/units.txt"
/usr/bin/time -f "build from scratch: user %U s, sys %S s" -o "$out/scratch.time" cmake --build $b -j "$jobs" > "$out/build.log" 2>&1
hdr=src/base/log.h; touch "$hdr"
/usr/bin/time -f "after touching $hdr: user %U s, sys %S s" -o "$out/touch.time" cmake --build $b -j "$jobs" >> "$out/build.log" 2>&1
rm -rf $b
[[ -n "${SKIP_TEST:-}" ]] && exit 0
# The test command, with the cumulative CPU time of its children after each configuration.
sed -i 's/^\(  (cd "\$dir" \&\& ctest.*\)$/\1\n  echo "=== $name: cumulative CPU (user sys; children)" >\&2; times >\&2/' scripts/test.sh
/usr/bin/time -f "test command: user %U s, sys %S s" -o "$out/test.time" bash scripts/test.sh > "$out/test.log" 2> "$out/test.err"
echo "exit $?" >> "$out/test.time"
cat "$out"/*.time; grep -A2 'cumulative CPU' "$out/test.err"
