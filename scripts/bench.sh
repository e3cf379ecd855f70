#!/usr/bin/env bash
# Builds the benchmarks (RelWithDebInfo, nothing else of the test suite) and
# runs every one; prints one table of the ours/peer pairs they report
# (median of interleaved repetitions, with the min - max spread) and, when
# every benchmark ran, writes that table with a note of the machine into
# docs/performance.md between its "bench.sh" markers. Then it plays the demo
# (its input, a fixed frame time, drawn) GC_BENCH_REPS times after one run
# that warms the page cache, and writes the medians of what --stats tells
# (draw calls and drawing time a frame, the time to the first frame, the
# peak memory per area) between the "bench.sh demo" markers.
# Usage: scripts/bench.sh [BENCH_NAME ...]   (e.g. geom_bench channel_bench; "demo" for the demo alone)
# Environment: JOBS (build jobs, default nproc), GC_BENCH_REPS (rounds, default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" build test
dir="$root/build/bench"
jobs="${JOBS:-$(nproc)}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGC_BUILD_TESTS=OFF -DGC_BUILD_BENCH=ON >/dev/null

demo=1
if [[ $# -gt 0 ]]; then
  names=()
  demo=0
  for n in "$@"; do if [[ "$n" == demo ]]; then demo=1; else names+=("$n"); fi; done
else
  mapfile -t names < <(grep -rhoE 'gc_add_bench\([a-z0-9_]+' "$root/bench" | sed 's/gc_add_bench(//' | sort)
fi
targets=("${names[@]}")
[[ $demo -eq 1 ]] && targets+=(gamehost contentpack)
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"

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
if [[ ${#names[@]} -gt 0 ]]; then
  echo
  echo "$table"
  echo
  echo "machine: $machine"
fi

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
# The demo: a warm-up run, then GC_BENCH_REPS runs whose --stats lines are
# gathered; drawn through OpenGL ES, or counted only where it cannot draw.
if [[ $demo -eq 1 ]]; then
  echo "=== demo" >&2
  run="$dir/demo-run"
  rm -rf "$run" && mkdir -p "$run"
  "$dir/src/tools/contentpack/contentpack" "$root/demo" "$run/pkg" >/dev/null
  drawing=(--render)
  play() {
    rm -rf "$run/data"
    "$dir/src/host/gamehost" --content "$run/pkg" --data "$run/data" --frames 105 --dt 0.05 \
      --input "$root/demo/input.txt" --stats "${drawing[@]}" </dev/null 2>"$run/err"
  }
  if ! play >/dev/null; then
    if grep -q 'cannot draw' "$run/err"; then drawing=(); play >/dev/null; else cat "$run/err" >&2; exit 1; fi
  fi
  : >"$run/stats.txt"
  for _ in $(seq "${GC_BENCH_REPS:-5}"); do play | grep '^gamehost: stats:' >>"$run/stats.txt"; done
  demo_machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), load average $(cut -d' ' -f1-3 /proc/loadavg) (at the end of the run), $(date -u '+%Y-%m-%d %H:%M UTC')"
  demo_table="$(python3 - "$run/stats.txt" <<'PY'
import re, statistics, sys
text = open(sys.argv[1]).read()
def each(pattern):
    return [float(x) for x in re.findall(pattern, text)]
rows = [
    ("Draw calls a frame", each(r"per frame ([0-9.]+) draw calls"), "%.1f"),
    ("Drawing a frame, ms", each(r"triangles \(at most \d+\), ([0-9.]+) ms drawing"), "%.3f"),
    ("Start to the first frame drawn, ms", each(r"start ([0-9.]+) ms"), "%.1f"),
]
for area in ["Lua heap", "textures", "glyph atlases", "audio", "bundles"]:
    rows.append(("Peak memory: " + area + ", MiB", each(re.escape(area) + r" ([0-9.]+) MiB"), "%.2f"))
rows.append(("Process resident at most, MiB", each(r"process ([0-9.]+) MiB resident"), "%.1f"))
renderer = re.search(r"\((\w+) renderer\)", text)
print("| Figure | Median | Spread (min - max) | Runs |")
print("|---|---|---|---|")
for name, values, f in rows:
    if values:
        print("| %s | %s | %s - %s | %d |" % (name, f % statistics.median(values), f % min(values), f % max(values), len(values)))
print()
print("(%s renderer)" % (renderer.group(1) if renderer else "no"))
PY
)"
  echo
  echo "$demo_table"
  echo
  echo "machine: $demo_machine"
  if [[ -f "$doc" ]] && grep -q '<!-- bench.sh demo begin -->' "$doc"; then
    block="$(printf '<!-- bench.sh demo begin -->\nLatest `scripts/bench.sh` run of the demo: %s.\n\n%s\n<!-- bench.sh demo end -->' "$demo_machine" "$demo_table")"
    BLOCK="$block" python3 - "$doc" <<'PY'
import os, re, sys
path = sys.argv[1]
text = open(path).read()
text = re.sub(r"<!-- bench.sh demo begin -->.*?<!-- bench.sh demo end -->", lambda m: os.environ["BLOCK"], text, flags=re.S)
open(path, "w").write(text)
PY
  fi
fi
exit $status
