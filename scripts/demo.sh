#!/usr/bin/env bash
# One real submission end to end: the reference server on 127.0.0.1 with a fresh SQLite file,
# the client in unattended mode (or its window with --window) with the Linux stand-in collector.
# The demo database stays in <build folder>/demo/ with the dashboard's credentials, for
# scripts/serve-demo.sh (make serve).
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
demo=$(cd "$build" && pwd)/demo
rm -rf "$demo"
mkdir -m 700 "$demo"
port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false); echo substr($n, strrpos($n, ":") + 1);')
random_text() { head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n'; }
key="demo-$(random_text)"
# The demo's own organiser account; only its password_hash() value reaches the server.
admin_password="demo-$(random_text)"
admin_hash=$(php -r 'echo password_hash($argv[1], PASSWORD_DEFAULT);' -- "$admin_password")
(umask 077; printf 'API_KEY=%s\nADMIN_USER=bantochuc\nADMIN_PASSWORD=%s\nADMIN_PASSWORD_HASH=%s\n' \
  "$key" "$admin_password" "$admin_hash" >"$demo/credentials")

INVENTORY_API_KEYS="$key" INVENTORY_DB_PATH="$demo/inventory.sqlite" \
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
echo "== reference server on http://127.0.0.1:$port (SQLite file $demo/inventory.sqlite)"
export PATH="$standin:$PATH" TAMBRIL_SERVER_URL="http://127.0.0.1:$port/" TAMBRIL_API_KEY="$key"

if [[ "$mode" == "--window" ]]; then
  echo "== opening the window; submit once, then close it"
  "$client"
else
  echo "== inventory-client --cli-submit --unit \"$unit\" --department \"2. Phòng Kinh tế\" --machine-user \"Nguyễn Văn A\""
  "$client" --cli-submit --unit "$unit" --department "2. Phòng Kinh tế" --machine-user "Nguyễn Văn A"
fi

# A second PC, so that the dashboard shows more than one unit covered.
other_unit=$(php -r 'echo json_decode(file_get_contents($argv[1]), true)[1];' "$build/units.json")
cat >"$work/other-pc.json" <<'JSON'
{"CollectedAt": "2026-12-15T08:30:00+07:00",
 "Identity": {"SmbiosUuid": "4C4C4544-0042-3510-8052-B4C04F564433", "Manufacturer": "Dell Inc.",
              "Model": "OptiPlex 7090", "SerialNumber": "B4C04F5", "ComputerName": "KT-PC-02"},
 "Computer": {"Name": "KT-PC-02", "Manufacturer": "Dell Inc.", "Model": "OptiPlex 7090", "Domain": null},
 "OperatingSystem": {"Caption": "Microsoft Windows 11 Pro", "Version": "10.0.22631", "Architecture": "64-bit"},
 "Processors": [{"Name": "Intel(R) Core(TM) i5-10500 CPU @ 3.10GHz", "Cores": 6, "LogicalProcessors": 12}],
 "Memory": {"TotalBytes": 17179869184, "Modules": [{"Slot": "DIMM1", "CapacityBytes": 8589934592, "SpeedMHz": 2666},
                                                   {"Slot": "DIMM2", "CapacityBytes": 8589934592, "SpeedMHz": 2666}]},
 "Disks": [{"Model": "Samsung SSD 980 500GB", "MediaType": "SSD", "BusType": "NVMe", "SizeBytes": 500107862016}],
 "Monitors": [{"Manufacturer": "DEL", "Model": "P2419H", "SerialNumber": "CN0ABC"}],
 "Software": [{"Name": "Unikey", "Version": "4.3 RC5", "Publisher": "Phạm Kim Long"},
              {"Name": "Microsoft Office Professional Plus 2019", "Version": "16.0.10827.20181", "Publisher": "Microsoft Corporation"}],
 "Errors": []}
JSON
echo "== inventory-client --cli-submit --unit \"$other_unit\" (a second PC, from a fixed inventory)"
STANDIN_DOCUMENT="$work/other-pc.json" "$client" --cli-submit --unit "$other_unit" \
  --department "Văn phòng" --machine-user "Trần Thị B"

echo "== stored rows"
php -r '
$db = new PDO("sqlite:" . $argv[1]);
foreach ($db->query("SELECT * FROM inventory_submissions ORDER BY id", PDO::FETCH_ASSOC) as $row) {
    $inv = $row["inventory"];
    preg_match("/^.{0,160}/us", $inv, $head);
    $row["inventory"] = strlen($inv) . " bytes: " . ($head[0] ?? "") . (strlen($inv) > 160 ? " ..." : "");
    foreach ($row as $k => $v) printf("%-20s %s\n", $k, $v);
    echo "\n";
}' "$demo/inventory.sqlite"

echo "== the organisers' dashboard of this demo database: run 'make serve', then open"
echo "   http://127.0.0.1:${SERVE_PORT:-8080}/dashboard.php"
echo "   user: bantochuc   password: $admin_password"
