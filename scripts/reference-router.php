<?php
// Router of PHP's built-in server for serve-reference.sh: only the server's three scripts are reachable.

declare(strict_types=1);

$path = parse_url($_SERVER['REQUEST_URI'] ?? '/', PHP_URL_PATH);
if (in_array($path, ['/api.php', '/dashboard.php', '/export.php'], true)) {
    return false; // the built-in server runs the script itself
}
header_remove('X-Powered-By');
http_response_code(404);
header('Content-Type: application/json; charset=utf-8');
header('X-Content-Type-Options: nosniff');
echo '{"error":"Not found."}';
