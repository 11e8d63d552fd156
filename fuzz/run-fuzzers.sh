#!/usr/bin/env bash
# Runs every fuzz harness for a while and reports its speed; fails on any finding.
#
#   fuzz/run-fuzzers.sh BUILD_DIR SECONDS MODE [JOBS]
#
# MODE fresh: each harness starts from its committed seeds in a new, empty working corpus
#   (make test); nothing is written into the source tree.
# MODE keep: the working corpus under BUILD_DIR/fuzz-corpus/ grows from one run to the next
#   (make fuzz). Copy a crash input into fuzz/corpus/<harness>/ once it is fixed.
set -euo pipefail

build=${1:?build folder}
seconds=${2:?seconds per harness}
mode=${3:?fresh or keep}
jobs=${4:-2}
source_dir=$(cd "$(dirname "$0")" && pwd)
# One harness per seed folder: fuzz/corpus/<name>/ goes with fuzz_<name>.
harnesses=()
for dir in "$source_dir"/corpus/*/; do harnesses+=("$(basename "$dir")"); done

case "$mode" in
  fresh) work_root="$build/fuzz-run" ;;
  keep) work_root="$build/fuzz-corpus" ;;
  *) echo "run-fuzzers: MODE must be fresh or keep" >&2; exit 2 ;;
esac
[[ "$mode" == fresh ]] && rm -rf "$work_root"
logs="$build/fuzz-logs"
rm -rf "$logs"
mkdir -p "$logs"

run_one() {
  local name=$1
  local work="$work_root/$name" artifacts="$build/fuzz-artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  # Every committed input first, whole: the long ones are kept crash inputs.
  "$build/fuzz/fuzz_$name" -artifact_prefix="$artifacts" "$source_dir/corpus/$name"/* \
    >"$logs/$name.log" 2>&1 || return 1
  # Then fuzzing with inputs of at most 4 KiB, which libFuzzer would otherwise raise to the
  # longest seed, slowing every run of that harness tenfold. The first corpus folder
  # receives new inputs; the committed seeds are only read.
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$source_dir/corpus/$name" \
    >>"$logs/$name.log" 2>&1
}

running=0
for name in "${harnesses[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  (run_one "$name" && touch "$logs/$name.ok") &
  running=$((running + 1))
done
wait || true

failed=0
printf '%-16s %12s %10s %10s  %s\n' harness executions exec/s new-units result
for name in "${harnesses[@]}"; do
  log="$logs/$name.log"
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  if [[ -f "$logs/$name.ok" ]]; then result=ok; else result=FAILED; failed=1; fi
  printf '%-16s %12s %10s %10s  %s\n' "$name" "$(stat number_of_executed_units)" \
    "$(stat average_exec_per_sec)" "$(stat new_units_added)" "$result"
done
if ((failed)); then
  for name in "${harnesses[@]}"; do
    [[ -f "$logs/$name.ok" ]] && continue
    echo "== $name: last lines of $logs/$name.log (inputs in $build/fuzz-artifacts/$name/)"
    tail -n 40 "$logs/$name.log"
  done
  exit 1
fi
