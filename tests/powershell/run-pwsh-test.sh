#!/bin/sh
# Runs a PowerShell test script under pwsh. Without pwsh the test is skipped (status 77),
# unless CI is set: there it fails, so that CI never passes it without running it.
pwsh=$("$(dirname "$0")/find-pwsh.sh")
if [ -z "$pwsh" ]; then
  if [ -n "${CI:-}" ]; then
    echo "FAILED: pwsh (PowerShell 7) is required when CI is set; scripts/install-deps.sh installs it with dotnet" >&2
    exit 1
  fi
  echo "SKIPPED: pwsh (PowerShell 7) is not installed; scripts/install-deps.sh installs it when dotnet is present"
  exit 77
fi
export POWERSHELL_TELEMETRY_OPTOUT=1 POWERSHELL_UPDATECHECK=Off DOTNET_CLI_TELEMETRY_OPTOUT=1
exec "$pwsh" -NoProfile -NonInteractive -File "$@"
