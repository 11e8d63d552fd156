#!/usr/bin/env bash
# Runs the production setup of the inventory server (nginx + PHP-FPM with server/deploy/) on 127.0.0.1:<port>.
#
# Usage: scripts/serve-production.sh <port>
# Starts Debian's nginx and php-fpm8.2 with exactly the site and pool of server/deploy/,
# rendered into a temporary folder: plain HTTP (the lines marked "tls" left out), the
# server's files copied beside them. The server reads its configuration from the environment
# (server/README.md), passed to PHP by the pool. Runs until SIGINT, SIGTERM or SIGHUP, then
# stops both and removes the folder, exit 0; if nginx or PHP-FPM dies, stops the other and
# exits 1. Run as root, the workers of both run as www-data, which must be able to write the
# database's folder; run as another user, everything runs as that user.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
server=$(dirname "$here")/server
# shellcheck source=serve-common.sh
source "$here/serve-common.sh"
port=$(serve_port "$@")

nginx=${NGINX:-/usr/sbin/nginx}
fpm=${PHP_FPM:-/usr/sbin/php-fpm8.2}
for program in "$nginx" "$fpm"; do
  if [[ ! -x "$program" ]]; then
    echo "serve-production: $program not found; scripts/install-deps.sh installs nginx and php8.2-fpm" >&2
    exit 1
  fi
done
php=${PHP:-php}
if command -v "$php" >/dev/null 2>&1; then
  "$php" "$server/api.php" || true
fi

limit=${INVENTORY_MAX_BODY_BYTES:-16777216}
limit=${limit//[[:space:]]/}
# nginx needs a number; a broken setting is api.php's to refuse, with 503.
[[ "$limit" =~ ^[1-9][0-9]{0,17}$ ]] || limit=16777216

if [[ $(id -u) -eq 0 ]]; then
  user=www-data group=www-data
else
  user=$(id -un) group=$(id -gn)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/inventory-production-XXXXXX")
remove_work() { rm -rf "$work"; }
trap 'remove_work' EXIT
chmod 755 "$work"
mkdir "$work/temp"
cp -R "$server" "$work/server"
rm -rf "$work/server/deploy"
chmod -R a+rX "$work/server"
[[ $(id -u) -eq 0 ]] && chown "$user:$group" "$work/temp"

# Fills in the placeholders and takes out the TLS lines; refuses to run a configuration with
# a placeholder left, which would otherwise start with a broken setting.
render() {
  sed -e "s|@SERVER_NAME@|127.0.0.1|g" -e "s|@SERVER_ROOT@|$work/server|g" \
      -e "s|@FPM_SOCKET@|$work/php-fpm.sock|g" -e "s|@MAX_BODY_BYTES@|$limit|g" \
      -e "s|@SERVER_USER@|$user|g" -e "s|@SERVER_GROUP@|$group|g" \
      -e "0,/# tls\$/s|^\( *\)listen .*# tls\$|\1listen 127.0.0.1:$port;|" -e "/# tls\$/d" "$1" > "$2"
  if grep -n '@[A-Z_]*@' "$2" >&2; then
    echo "serve-production: $1 has a placeholder that this script does not fill" >&2
    exit 1
  fi
}
render "$server/deploy/nginx-inventory.conf" "$work/site.conf"
render "$server/deploy/php-fpm-inventory.conf" "$work/pool.conf"

# What Debian's /etc/nginx/nginx.conf and /etc/php/8.2/fpm/php-fpm.conf provide around the
# site and the pool, kept to the foreground and this folder.
cat > "$work/nginx.conf" <<CONF
$( [[ $(id -u) -eq 0 ]] && echo "user $user $group;" )
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log stderr warn;
events { worker_connections 1024; }
http {
    access_log /dev/stdout;
    client_body_temp_path $work/temp/body;
    fastcgi_temp_path $work/temp/fastcgi;
    proxy_temp_path $work/temp/proxy;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    include $work/site.conf;
}
CONF
cat > "$work/php-fpm.conf" <<CONF
[global]
pid = $work/php-fpm.pid
error_log = /proc/self/fd/2
daemonize = no
include = $work/pool.conf
CONF

"$nginx" -t -q -p "$work" -c "$work/nginx.conf"
start_group "$fpm" --nodaemonize --fpm-config "$work/php-fpm.conf"
start_group "$nginx" -p "$work" -c "$work/nginx.conf"
serve_until_stopped remove_work
