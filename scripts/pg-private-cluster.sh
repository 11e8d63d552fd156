#!/usr/bin/env bash
# A private PostgreSQL cluster for tests and benchmarks: its own folder, a Unix socket only, no password.
#
#   scripts/pg-private-cluster.sh start [owner pid]   prints the cluster's folder; its socket is <folder>/socket
#   scripts/pg-private-cluster.sh createdb <folder> <name>
#   scripts/pg-private-cluster.sh stop <folder>       stops the cluster and removes its folder
#
# The superuser is "inventory". PostgreSQL refuses to run as root, so under root the cluster
# belongs to the user "nobody". With an owner pid, the cluster stops by itself once that
# process has ended, so a test that dies leaves nothing running.
set -euo pipefail

bin=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
[[ -x "$bin/initdb" ]] || { echo "pg-private-cluster: PostgreSQL is not installed (scripts/install-deps.sh)" >&2; exit 1; }

as_owner() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u nobody -- "$@"; else "$@"; fi
}

stop_cluster() {
  local folder=$1
  [[ -f "$folder/data/PG_VERSION" ]] || return 0
  as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$folder"
}

case "${1:-}" in
  start)
    owner=${2:-}
    folder=$(mktemp -d "${TMPDIR:-/tmp}/inventory-pg-XXXXXX")
    chmod 755 "$folder"
    mkdir "$folder/socket"
    [[ $(id -u) -eq 0 ]] && chown -R nobody: "$folder"
    if ! as_owner "$bin/initdb" -D "$folder/data" -U inventory --auth=trust -E UTF8 --no-locale --no-sync \
         >"$folder/initdb.log" 2>&1; then
      cat "$folder/initdb.log" >&2; rm -rf "$folder"; exit 1
    fi
    # No TCP at all; durability does not matter for a throw-away cluster.
    if ! as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 30 \
         -o "-c listen_addresses='' -k $folder/socket -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=100" \
         start >/dev/null; then
      cat "$folder/server.log" >&2; rm -rf "$folder"; exit 1
    fi
    if [[ -n "$owner" ]]; then
      # The watchdog holds none of the caller's streams, so a caller reading ours is not kept waiting.
      setsid bash -c 'while kill -0 "$1" 2>/dev/null && [[ -d "$2/data" ]]; do sleep 1; done; "$3" stop "$2"' \
        watchdog "$owner" "$folder" "$0" </dev/null >/dev/null 2>&1 &
    fi
    echo "$folder"
    ;;
  createdb)
    as_owner "$bin/createdb" -h "$2/socket" -U inventory "$3"
    ;;
  stop)
    stop_cluster "$2"
    ;;
  *)
    echo "usage: $0 start [owner pid] | createdb <folder> <name> | stop <folder>" >&2
    exit 2
    ;;
esac
