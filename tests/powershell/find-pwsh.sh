#!/bin/sh
# Prints the path of PowerShell 7: the pinned tool of scripts/install-deps.sh, else pwsh on PATH.
dir="${INVENTORY_PWSH_DIR:-$HOME/.cache/inventory-client/powershell-7.6.9}"
if [ -x "$dir/pwsh" ]; then
  echo "$dir/pwsh"
else
  command -v pwsh || true
fi
