# Shared by the serve scripts: starting servers in process groups of their own, watching them,
# and stopping every one of their processes together. Sourced, not run.

# The port of the command line "<script> <port>"; exits with the usage otherwise.
serve_port() {
  if [[ $# -ne 1 || ! "$1" =~ ^[0-9]+$ ]] || (( $1 < 1 || $1 > 65535 )); then
    echo "usage: $0 <port>" >&2
    exit 2
  fi
  echo "$1"
}

# Process groups started by start_group, and what watch_groups must see alive.
serve_groups=()

# Runs the command in the background in a process group of its own (its leader's pid is the
# group id), so that stopping the group reaches every process it forks, orphans included.
start_group() {
  set -m
  "$@" &
  serve_groups+=("$!")
  set +m
}

# The pids of the group's processes that are still running (zombies excluded).
group_alive() {
  ps -e -o pid=,pgid=,stat= | awk -v group="$1" '$2 == group && $3 !~ /^Z/ { print $1 }'
}

# Stops every process of every group: TERM, then KILL for what is left after 5 seconds.
stop_groups() {
  local group deadline=$((SECONDS + 5)) left
  for group in "${serve_groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done
  while ((SECONDS < deadline)); do
    left=""
    for group in "${serve_groups[@]}"; do left+=$(group_alive "$group"); done
    [[ -z "$left" ]] && break
    sleep 0.05
  done
  for group in "${serve_groups[@]}"; do kill -KILL -- "-$group" 2>/dev/null || true; done
  for group in "${serve_groups[@]}"; do wait "$group" 2>/dev/null || true; done
}

# Returns when the leader of any group has ended, or when the optional function named in $1,
# called with each group id, reports a failure by its status.
watch_groups() {
  local check=${1:-} group
  for (( ; ; )); do
    for group in "${serve_groups[@]}"; do
      if [[ -z $(ps -o stat= -p "$group" 2>/dev/null | grep -v '^Z') ]]; then
        echo "serve: process $group ended; stopping the others" >&2
        return
      fi
      if [[ -n "$check" ]] && ! "$check" "$group"; then
        return
      fi
    done
    # In the background, so that a signal is handled at once; stopping ends it too, so that
    # nothing of the script outlives it.
    sleep 0.2 &
    serve_sleep=$!
    wait "$serve_sleep" || true
  done
}

# Stops everything on INT, TERM and HUP and exits 0; once watch_groups returns (a process
# died), stops everything and exits 1. Runs the function named in $1, if any, after stopping;
# $2 is watch_groups' check.
serve_until_stopped() {
  local cleanup=${1:-} check=${2:-}
  # shellcheck disable=SC2064
  trap "trap - INT TERM HUP; kill \${serve_sleep:-} 2>/dev/null || true; stop_groups; ${cleanup:-:}; exit 0" INT TERM HUP
  watch_groups "$check"
  trap - INT TERM HUP
  stop_groups
  ${cleanup:-:}
  exit 1
}
