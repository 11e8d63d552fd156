#!/bin/sh
# Prints the path of PowerShell 7: the pinned tool of scripts/install-deps.sh, else pwsh on PATH.
here=$(dirname "$0")
version=$(sed -n 's/^pwsh_version=//p' "$here/../../scripts/install-deps.sh")
dir="${INVENTORY_PWSH_DIR:-$HOME/.cache/inventory-client/powershell-$version}"
if [ -x "$dir/pwsh" ]; then
  echo "$dir/pwsh"
else
  command -v pwsh || true
fi
