#!/usr/bin/env bash
# One real submission end to end: the reference server on 127.0.0.1 with a fresh SQLite file,
# the client in unattended mode (or its window with --window) with the Linux stand-in collector.
#
# Usage: scripts/demo.sh [build folder] [--window]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mode=${2:-}
client="$build/inventory-client"
standin="$build/standin"
[[ -x "$client" && -x "$standin/powershell.exe" ]] || { echo "demo: build first (make build)" >&2; exit 1; }
if [[ "$mode" == "--window" && -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "demo: the window needs a desktop session (DISPLAY is not set); try: xvfb-run make window" >&2
  exit 1
fi

work=$(mktemp -d /tmp/inventory-demo-XXXXXX)
port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false); echo substr($n, strrpos($n, ":") + 1);')
key="demo-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"

INVENTORY_API_KEYS="$key" INVENTORY_DB_PATH="$work/inventory.sqlite" \
  "$root/scripts/serve-reference.sh" "$port" >"$work/server.log" 2>&1 &
server=$!
cleanup() {
  kill -TERM "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 1 100); do
  if php -r 'exit(@fsockopen("127.0.0.1", (int)$argv[1]) ? 0 : 1);' "$port"; then break; fi
  sleep 0.1
done

unit=$(php -r 'echo json_decode(file_get_contents($argv[1]), true)[0];' "$build/units.json")
echo "== reference server on http://127.0.0.1:$port (SQLite file $work/inventory.sqlite)"
export PATH="$standin:$PATH" TAMBRIL_SERVER_URL="http://127.0.0.1:$port/" TAMBRIL_API_KEY="$key"

if [[ "$mode" == "--window" ]]; then
  echo "== opening the window; submit once, then close it"
  "$client"
else
  echo "== inventory-client --cli-submit --unit \"$unit\" --department \"2. Phòng Kinh tế\" --machine-user \"Nguyễn Văn A\""
  "$client" --cli-submit --unit "$unit" --department "2. Phòng Kinh tế" --machine-user "Nguyễn Văn A"
fi

echo "== stored rows"
php -r '
$db = new PDO("sqlite:" . $argv[1]);
foreach ($db->query("SELECT * FROM inventory_submissions ORDER BY id", PDO::FETCH_ASSOC) as $row) {
    $inv = $row["inventory"];
    preg_match("/^.{0,160}/us", $inv, $head);
    $row["inventory"] = strlen($inv) . " bytes: " . ($head[0] ?? "") . (strlen($inv) > 160 ? " ..." : "");
    foreach ($row as $k => $v) printf("%-20s %s\n", $k, $v);
    echo "\n";
}' "$work/inventory.sqlite"
