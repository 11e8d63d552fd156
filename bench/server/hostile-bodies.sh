#!/usr/bin/env bash
# Peak memory and time of the server for hostile bodies up to the 16 MiB limit, and a keyless 200 MB one.
#
# Usage: bench/server/hostile-bodies.sh [api.php ...]   (default: server/api.php)
#   e.g. git show HEAD~1:server/api.php > /tmp/old.php; bench/server/hostile-bodies.sh /tmp/old.php server/api.php
# Each body is sent to a fresh PHP built-in server running the given api.php alone, one
# process without workers, so that the peak resident memory that /usr/bin/time reports for
# the server is the cost of that one request (the built-in server's own copy of the body
# included). Then each goes to a fresh production setup (scripts/serve-production.sh, the
# tree's api.php) when nginx and php-fpm8.2 are there: the figure is the highest peak of its
# PHP-FPM workers; nginx refuses the keyless body from its headers, before PHP runs at all.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
(($# > 0)) || set -- "$repo/server/api.php"
work=$(mktemp -d "${TMPDIR:-/tmp}/inventory-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
key=bench-key-0123456789abcdef
limit=$((16 * 1024 * 1024))

# The bodies, each just under the limit, the six members first and the hostile part after.
php -d memory_limit=-1 -r '
  [$dir, $limit] = [$argv[1], (int)$argv[2]];
  $six = "\"unitName\":\"Xã Tân Phú\",\"department\":\"Kế toán\",\"machineUser\":\"a\",\"clientVersion\":\"0.3.0\",\"clientCollectedAt\":null,\"inventory\":{\"ComputerName\":\"PC-01\"}";
  $fill = fn(string $head, string $unit, string $tail) =>
      $head . str_repeat($unit, intdiv($limit - strlen($head) - strlen($tail), strlen($unit))) . $tail;
  file_put_contents("$dir/ignored-members.json", $fill("{" . $six, ",\"a\":0", "}"));
  file_put_contents("$dir/ignored-arrays.json", $fill("{" . $six . ",\"x\":[[0]", ",[0]", "]}"));
  file_put_contents("$dir/ignored-nesting.json",
      $fill("{" . $six . ",\"x\":[0", "," . str_repeat("[", 500) . str_repeat("]", 500), "]}"));
  $software = ",{\"Name\":\"Microsoft Visual C++ 2015-2022 Redistributable\",\"Version\":\"14.38.33135\",\"Publisher\":\"Microsoft Corporation\"}";
  file_put_contents("$dir/large-inventory.json",
      $fill("{" . substr($six, 0, -1) . ",\"Software\":[{}", $software, "]}}"));
' "$work" "$limit"
head -c $((200 * 1000 * 1000)) /dev/zero | tr '\0' ' ' > "$work/keyless-200MB.json"

# Once the server on port $1 answers, posts body $2 (with the key unless it is a keyless one)
# and prints the status and the seconds the exchange took.
submit() {
  local key_header=(-H "X-API-Key: $key")
  [[ $2 == keyless-* ]] && key_header=()
  until curl -s -o /dev/null "http://127.0.0.1:$1/api.php"; do sleep 0.05; done
  curl -s -o /dev/null -w '%{http_code} %{time_total}' -H 'Expect:' \
    -H 'Content-Type: application/json; charset=utf-8' "${key_header[@]}" \
    --data-binary "@$work/$2.json" "http://127.0.0.1:$1/api.php"
}

port() { php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo explode(":", stream_socket_get_name($s, false))[1];'; }

printf '%-22s %-14s %6s %9s %13s\n' "api.php" "body" "status" "seconds" "peak RSS MB"
for api in "$@"; do
  mkdir -p "$work/root"
  cp "$api" "$work/root/api.php"
  name=$(basename "$api")
  [[ "$api" == /dev/fd/* || "$api" == /proc/* ]] && name="(given)"
  for body in ignored-members ignored-arrays ignored-nesting large-inventory keyless-200MB; do
    p=$(port)
    rm -f "$work/db.sqlite"*
    INVENTORY_API_KEYS=$key INVENTORY_DB_PATH="$work/db.sqlite" PHP_CLI_SERVER_WORKERS=1 \
      /usr/bin/time -f '%M' -o "$work/rss" \
      php -d post_max_size=0 -d memory_limit=-1 -d display_errors=0 -d log_errors=0 \
          -S "127.0.0.1:$p" -t "$work/root" >/dev/null 2>&1 &
    server=$!
    result=$(submit "$p" "$body")
    # The server runs as a child of time; stopping it lets time report.
    php_pid=$(ps -o pid= --ppid "$server")
    kill -INT $php_pid
    wait "$server" || true
    printf '%-22s %-14s %6s %9s %13d\n' "$name" "$body" ${result% *} ${result#* } $(( $(cat "$work/rss") / 1024 ))
  done
done

[[ -x /usr/sbin/nginx && -x /usr/sbin/php-fpm8.2 ]] || exit 0
chmod 755 "$work"
for body in ignored-members ignored-arrays ignored-nesting large-inventory keyless-200MB; do
  p=$(port)
  install -d -m 0777 "$work/data"
  rm -f "$work/data/"*
  INVENTORY_API_KEYS=$key INVENTORY_DB_PATH="$work/data/db.sqlite" \
    "$repo/scripts/serve-production.sh" "$p" >/dev/null 2>&1 &
  script=$!
  result=$(submit "$p" "$body")
  peak=0
  for master in $(ps -o pid=,args= --ppid "$script" | awk '/php-fpm: master/ { print $1 }'); do
    for worker in $(ps -o pid= --ppid "$master"); do
      kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$worker/status" 2>/dev/null || echo 0)
      ((kb > peak)) && peak=$kb
    done
  done
  kill -TERM "$script"
  wait "$script" || true
  printf '%-22s %-14s %6s %9s %13d\n' "production (FPM)" "$body" ${result% *} ${result#* } $((peak / 1024))
done
