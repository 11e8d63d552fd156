#!/usr/bin/env bash
# Installs every Debian package that building, testing and demonstrating the client needs,
# and PowerShell 7 as a pinned .NET tool when dotnet is present. Does nothing when all of
# them are already present.
set -euo pipefail

# PowerShell 7 runs the collector script and reads the elevated command in the tests. The
# version is pinned: later ones need a newer .NET than the machines carry. The tests look
# for it in this folder (tests/powershell/find-pwsh.sh reads the version here), then on PATH.
pwsh_version=7.6.9
pwsh_dir="${INVENTORY_PWSH_DIR:-$HOME/.cache/inventory-client/powershell-$pwsh_version}"
if command -v dotnet >/dev/null 2>&1 && [[ ! -x "$pwsh_dir/pwsh" ]]; then
  echo "install-deps: installing PowerShell $pwsh_version into $pwsh_dir"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
    dotnet tool install PowerShell --version "$pwsh_version" --tool-path "$pwsh_dir" >/dev/null ||
    echo "install-deps: PowerShell $pwsh_version could not be installed; the tests that need it are skipped (they fail when CI is set)" >&2
fi

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  # libraries of the client
  libicu-dev libcurl4-openssl-dev qt6-base-dev libgl-dev libglx-dev libopengl-dev libxkbcommon-dev
  # Qt's translation tools (lrelease), for the Vietnamese of Qt's own texts
  qt6-l10n-tools qt6-tools-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev openssl
  nlohmann-json3-dev
  # the campaign server, its PostgreSQL tests and its browser tests
  php-cli php-sqlite3 php-pgsql postgresql chromium
  # the production setup of the server, run by the tests: nginx in front of PHP-FPM
  nginx php8.2-fpm
  # sanitizers, fuzzing and static checks
  clang clang-tidy libclang-rt-14-dev
  # the Windows cross build and its test run
  g++-mingw-w64-x86-64-posix wine64
  # the window on a virtual desktop
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

# Node.js may come from another source that bundles npm; only ask Debian for what is absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

# playwright-core for the dashboard's browser tests, at the version of its lock file; it drives
# Debian's chromium and never downloads a browser.
browser_tests=$(cd "$(dirname "$0")/.." && pwd)/tests/browser
npm_ci_browser_tests() {
  if [[ ! "$browser_tests/node_modules/.package-lock.json" -nt "$browser_tests/package-lock.json" ]]; then
    (cd "$browser_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund)
  fi
}

if ((${#missing[@]} == 0)); then
  npm_ci_browser_tests
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
npm_ci_browser_tests
