#!/usr/bin/env bash
# Fails when a source file of a layer includes a header of a layer above it (or beside it).
# The library split already makes such an include fail to link when it calls code; this
# also catches a header whose use needs no linking (constants, inline functions, types).
set -euo pipefail
root=${1:?usage: check_layers.sh <repository root>}

declare -A allowed=(
  [common]="common"
  [platform]="common platform"
  [search]="common search"
  [pipeline]="common platform pipeline"
  [app]="common platform pipeline app"
  [ui]="common platform search pipeline app ui"
)

status=0
for layer in "${!allowed[@]}"; do
  while IFS= read -r -d '' file; do
    while IFS= read -r line; do
      target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
      folder=${target%%/*}
      [[ "$target" == */* ]] || continue           # a header beside the file
      [[ -d "$root/$folder" ]] || continue          # not one of the project's folders
      if [[ " ${allowed[$layer]} " != *" $folder "* ]]; then
        echo "${file#"$root"/}: includes $target, which is above or beside the $layer layer" >&2
        status=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done < <(find "$root/$layer" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done
[[ $status -eq 0 ]] && echo "layers: every include points down"
exit $status
