#!/usr/bin/env bash
# Runs the reference inventory server (server/api.php under PHP's built-in server) on 127.0.0.1:<port>.
#
# Usage: scripts/serve-reference.sh <port>
# For loopback demonstrations and tests only; scripts/serve-production.sh runs the real setup.
# The server reads its configuration from the environment (server/README.md): at least
# INVENTORY_API_KEYS and INVENTORY_DB_PATH (or INVENTORY_DB_DSN). Runs until it receives
# SIGINT, SIGTERM or SIGHUP, then stops the server and all its workers and exits 0. If any
# of its processes dies, it stops all the others and exits 1: never half a server.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")/server
# shellcheck source=serve-common.sh
source "$here/serve-common.sh"
port=$(serve_port "$@")

php=${PHP:-php}
if ! command -v "$php" >/dev/null 2>&1; then
  echo "serve-reference: '$php' not found; scripts/install-deps.sh installs php-cli and php-sqlite3" >&2
  exit 1
fi
# api.php run from the command line names what is wrong with the settings; the server still
# starts, and refuses requests with 503 until they are put right.
"$php" "$root/api.php" || true
if [[ -z "${INVENTORY_DB_DSN:-}" && -z "${INVENTORY_DB_PATH:-}" ]]; then
  echo "serve-reference: neither INVENTORY_DB_DSN nor INVENTORY_DB_PATH is set; the server will refuse every submission" >&2
fi

# Without workers the built-in server answers one request at a time.
export PHP_CLI_SERVER_WORKERS=${PHP_CLI_SERVER_WORKERS:-4}

# The same PHP settings as the production pool, whatever php.ini says. api.php enforces
# INVENTORY_MAX_BODY_BYTES itself and reads the body itself, so PHP neither limits nor parses it.
# The router serves only the three scripts; everything else in server/ answers 404.
start_group "$php" -d post_max_size=0 -d enable_post_data_reading=0 -d file_uploads=0 \
  -d display_errors=0 -d display_startup_errors=0 -d log_errors=1 -d expose_php=0 -d pcre.jit=1 \
  -S "127.0.0.1:$port" -t "$root" "$here/reference-router.php"

# The server forks its workers as it starts (none when there is only one): once all are there,
# each must stay alive. The built-in server does not replace a worker that dies.
expected_workers=$((PHP_CLI_SERVER_WORKERS > 1 ? PHP_CLI_SERVER_WORKERS : 0))
started_at=$SECONDS
all_workers_seen=0
workers_alive() {
  local count
  count=$(ps -o stat= --ppid "$1" 2>/dev/null | grep -vc '^Z' || true)
  if ((count >= expected_workers)); then
    all_workers_seen=1
    return 0
  fi
  if ((all_workers_seen || SECONDS - started_at > 5)); then
    echo "serve-reference: $((expected_workers - count)) of the server's workers ended; stopping the others" >&2
    return 1
  fi
}
serve_until_stopped "" workers_alive
