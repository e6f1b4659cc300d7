#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer) into
# build-fuzz/ and runs each over its corpus; --smoke runs each for a few
# seconds once per seed of $FUZZ_SEEDS (default "1 2 3": repeatable, and a
# target whose check can fail by chance shows it in CI rather than later),
# otherwise for $FUZZ_SECONDS (default 60) from a fresh seed. The runs go
# side by side, $FUZZ_JOBS at a time (default: one per core). A target's
# extra libFuzzer flags (its -max_len, say) stand in
# tests/fuzz/<name>.options.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
seeds=(0)  # 0: libFuzzer picks one
if [ "${1:-}" = "--smoke" ]; then
  seconds=${FUZZ_SMOKE_SECONDS:-5}
  read -r -a seeds <<<"${FUZZ_SEEDS:-1 2 3}"
fi
[ -d "$root/tests/fuzz" ] || exit 0
ls "$root"/tests/fuzz/*_fuzz.cpp >/dev/null 2>&1 || exit 0

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DVANTREL_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=${FUZZ_JOBS:-$(nproc)}
cmake --build "$build" --parallel "$jobs"

# One target: its kept crash inputs. The verdict goes to $results/<name>.
check_crashes() {
  local target=$1 name
  name=$(basename "$target")
  if [ -d "$root/tests/fuzz/crashes/${name%_fuzz}" ] &&
     ! "$target" -runs=0 "$root/tests/fuzz/crashes/${name%_fuzz}" >/dev/null 2>&1; then
    echo "fuzz: $name fails a kept crash input" >"$results/$name.crashes"
  fi
}

# One run of a target with one seed over a copy of its corpus. The verdict
# goes to $results/<name>.<seed>; a failure keeps the log beside it.
fuzz_one() {
  local target=$1 seed=$2 name work options=()
  name=$(basename "$target")
  work=$(mktemp -d)
  cp -r "$root/tests/fuzz/corpus/${name%_fuzz}"/. "$work"/ 2>/dev/null || true
  [ -f "$root/tests/fuzz/$name.options" ] && { read -r -a options <"$root/tests/fuzz/$name.options" || true; }
  if "$target" -seed="$seed" "${options[@]}" -artifact_prefix="$work." -max_total_time="$seconds" -timeout=10 \
       -rss_limit_mb=2048 -print_final_stats=1 "$work" >"$work.log" 2>&1; then
    grep -o 'stat::number_of_executed_units: [0-9]*' "$work.log" | tail -1 | awk '{print $2}' >"$results/$name.$seed"
  else
    { echo "fuzz: $name FAILED with -seed=$seed"; tail -40 "$work.log"; ls "$work".*-* 2>/dev/null; } \
      >"$results/$name.$seed.failed"
    cp "$work".*-* "$results"/ 2>/dev/null || true
  fi
  rm -rf "$work" "$work.log" "$work".*-*
}

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
running=0
start() {
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
  "$@" &
  running=$((running + 1))
}
for target in "$build"/tests/fuzz/*_fuzz; do
  start check_crashes "$target"
  for seed in "${seeds[@]}"; do start fuzz_one "$target" "$seed"; done
done
wait
status=0
# A line a target: ok when its crash inputs pass and every seed's run did.
for target in "$build"/tests/fuzz/*_fuzz; do
  name=$(basename "$target")
  if [ -f "$results/$name.crashes" ]; then
    cat "$results/$name.crashes"; status=1
  elif ls "$results/$name".*.failed >/dev/null 2>&1; then
    cat "$results/$name".*.failed; status=1
  else
    runs=0 given=0
    for seed in "${seeds[@]}"; do
      [ -f "$results/$name.$seed" ] || continue
      given=$((given + 1)); runs=$((runs + $(cat "$results/$name.$seed" || echo 0)))
    done
    if [ "$given" -eq "${#seeds[@]}" ]; then
      echo "fuzz: $name ok ($runs runs, seeds ${seeds[*]})"
    else
      echo "fuzz: $name gave no verdict"; status=1
    fi
  fi
done
# Inputs that crashed are kept for a look (copy them to tests/fuzz/crashes).
if ls "$results"/tmp.* >/dev/null 2>&1; then
  keep="$build/crashes"
  mkdir -p "$keep"
  cp "$results"/tmp.* "$keep"/
  echo "fuzz: crash inputs in $keep"
fi
exit $status
