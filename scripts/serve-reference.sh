#!/usr/bin/env bash
# Runs the reference inventory server (server/api.php under PHP's built-in server) on 127.0.0.1:<port>.
#
# Usage: scripts/serve-reference.sh <port>
# The server reads its configuration from the environment (server/README.md): at least
# INVENTORY_API_KEYS and INVENTORY_DB_PATH (or INVENTORY_DB_DSN). Runs until it receives
# SIGINT, SIGTERM or SIGHUP, then stops the server and all its workers.
set -euo pipefail

if [[ $# -ne 1 || ! "$1" =~ ^[0-9]+$ ]] || (( $1 < 1 || $1 > 65535 )); then
  echo "usage: $0 <port>" >&2
  exit 2
fi
port=$1
root=$(cd "$(dirname "$0")/.." && pwd)/server

php=${PHP:-php}
if ! command -v "$php" >/dev/null 2>&1; then
  echo "serve-reference: '$php' not found; scripts/install-deps.sh installs php-cli and php-sqlite3" >&2
  exit 1
fi
keys=${INVENTORY_API_KEYS:-}
if [[ -z "${keys//[[:space:],]/}" ]]; then
  echo "serve-reference: INVENTORY_API_KEYS is empty; the server will refuse every request" >&2
fi
if [[ -z "${INVENTORY_DB_DSN:-}" && -z "${INVENTORY_DB_PATH:-}" ]]; then
  echo "serve-reference: neither INVENTORY_DB_DSN nor INVENTORY_DB_PATH is set; the server will refuse every submission" >&2
fi

# Without workers the built-in server answers one request at a time.
export PHP_CLI_SERVER_WORKERS=${PHP_CLI_SERVER_WORKERS:-4}

# api.php enforces INVENTORY_MAX_BODY_BYTES itself; PHP's own post_max_size (8M by default)
# would otherwise discard larger bodies before api.php sees them.
"$php" -d post_max_size=0 -d display_errors=0 -d log_errors=1 \
  -S "127.0.0.1:$port" -t "$root" &
server=$!

# The workers are children of the server process and outlive it unless stopped too.
stop() {
  trap - INT TERM HUP
  local workers
  workers=$(ps -o pid= --ppid "$server" 2>/dev/null || true)
  kill -TERM "$server" $workers 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  exit 0
}
trap stop INT TERM HUP

wait "$server" || status=$?
# The server ended by itself (for example the port was taken): pass on its status.
exit "${status:-0}"
