#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the project's own sources; any finding fails.
#
#   scripts/lint.sh BUILD_DIR [JOBS]
#
# BUILD_DIR gets a clang configure of everything (window, tests, benchmarks, fuzz harnesses)
# for its compile_commands.json; nothing is built. Generated files in it are not checked.
set -euo pipefail

build=${1:?build folder}
jobs=${2:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
dirs='app|common|main|pipeline|platform|search|ui|tools|fuzz|tests|bench'

cmake --log-level=WARNING -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DINVENTORY_FUZZ=ON >/dev/null

log="$build/clang-tidy.log"
status=0
run-clang-tidy -p "$build" -j "$jobs" -quiet -header-filter="^$root/($dirs)/" "^$root/($dirs)/" \
  >"$log" 2>&1 || status=$?

# Each finding once (one in a header is reported for every file that includes it), no colours.
sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' | sort -u \
  >"$build/findings.txt" || true
findings=$(wc -l <"$build/findings.txt")
files=$(grep -cE "^[^ ]*clang-tidy" "$log" || true)
if ((status != 0 || findings > 0)); then
  sed "s|^$root/||" "$build/findings.txt"
  echo "lint: $findings findings in $files files (clang-tidy's whole output: $log)" >&2
  exit 1
fi
echo "lint: no findings in $files files"
