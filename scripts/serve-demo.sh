#!/usr/bin/env bash
# Keeps the reference server running on the demo database (made by scripts/demo.sh) until interrupted.
#
# Usage: scripts/serve-demo.sh [build folder] [port]     (make serve; port 8080 unless given)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
port=${2:-8080}
demo="$build/demo"
if [[ ! -f "$demo/inventory.sqlite" || ! -f "$demo/credentials" ]]; then
  echo "== no demo database yet: running the demo first"
  "$root/scripts/demo.sh" "$build"
fi
value() { sed -n "s/^$1=//p" "$demo/credentials"; }

echo "== the reference server with the demo data, until Ctrl+C"
echo "   dashboard: http://127.0.0.1:$port/dashboard.php"
echo "   user: $(value ADMIN_USER)   password: $(value ADMIN_PASSWORD)"
echo "   client endpoint: http://127.0.0.1:$port/api.php (key in $demo/credentials)"
INVENTORY_API_KEYS=$(value API_KEY) INVENTORY_DB_PATH="$demo/inventory.sqlite" \
INVENTORY_UNITS_FILE="$build/units.json" INVENTORY_ADMIN_USER=$(value ADMIN_USER) \
INVENTORY_ADMIN_PASSWORD_HASH=$(value ADMIN_PASSWORD_HASH) \
  exec "$root/scripts/serve-reference.sh" "$port"
