#!/usr/bin/env bash
# Builds the benchmarks (RelWithDebInfo, nothing else of the test suite) and
# runs every one; prints one table of the ours/peer pairs they report
# (median of interleaved repetitions, with the min - max spread) and, when
# every benchmark ran, writes that table with a note of the machine into
# docs/performance.md between its "bench.sh" markers.
# Usage: scripts/bench.sh [BENCH_NAME ...]   (e.g. geom_bench channel_bench)
# Environment: JOBS (build jobs, default nproc), GC_BENCH_REPS (rounds, default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" build test
dir="$root/build/bench"
jobs="${JOBS:-$(nproc)}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGC_BUILD_TESTS=OFF -DGC_BUILD_BENCH=ON >/dev/null

if [[ $# -gt 0 ]]; then names=("$@"); else
  mapfile -t names < <(grep -rhoE 'gc_add_bench\([a-z0-9_]+' "$root/bench" | sed 's/gc_add_bench(//' | sort)
fi
cmake --build "$dir" -j "$jobs" --target "${names[@]}"

logs="$dir/logs"
mkdir -p "$logs"
ratios="$logs/ratios.tsv"
: >"$ratios"
status=0
for name in "${names[@]}"; do
  exe="$(find "$dir/bench" -type f -name "$name" -perm -u+x | head -n 1)"
  if [[ -z "$exe" ]]; then echo "no executable for $name" >&2; status=1; continue; fi
  echo "=== $name" >&2
  if ! (cd "$(dirname "$exe")" && "$exe" --benchmark_color=false) >"$logs/$name.txt" 2>"$logs/$name.err"; then
    echo "$name failed; see $logs/$name.err" >&2
    status=1
  fi
  grep '^RATIO' "$logs/$name.txt" | sed "s/^RATIO\t/$name\t/" >>"$ratios" || true
done

table="$(
  printf '| Work | Project | Peer | Field | Ratio (median) | Spread (min - max) | Reps |\n'
  printf '|---|---|---|---|---|---|---|\n'
  while IFS=$'\t' read -r bench work ours ref field med lo hi reps; do
    printf '| %s | `%s` | `%s` | %s | %.3f | %.3f - %.3f | %s |\n' "$work" "$ours" "$ref" "$field" "$med" "$lo" "$hi" "$reps"
  done <"$ratios"
)"
machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), load average $(cut -d' ' -f1-3 /proc/loadavg) (at the end of the run), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "$table"
echo
echo "machine: $machine"

doc="$root/docs/performance.md"
if [[ $# -eq 0 && -f "$doc" ]] && grep -q '<!-- bench.sh begin -->' "$doc"; then
  block="$(printf '<!-- bench.sh begin -->\nLatest `scripts/bench.sh` run: %s.\n\n%s\n<!-- bench.sh end -->' "$machine" "$table")"
  BLOCK="$block" python3 - "$doc" <<'PY'
import os, re, sys
path = sys.argv[1]
text = open(path).read()
text = re.sub(r"<!-- bench.sh begin -->.*?<!-- bench.sh end -->", lambda m: os.environ["BLOCK"], text, flags=re.S)
open(path, "w").write(text)
PY
fi
exit $status
