<?php
// Router of PHP's built-in server for serve-reference.sh: only the server's three scripts and the
// dashboard's style sheet are reachable.

declare(strict_types=1);

$path = parse_url($_SERVER['REQUEST_URI'] ?? '/', PHP_URL_PATH);
if (in_array($path, ['/api.php', '/dashboard.php', '/export.php'], true)) {
    return false; // the built-in server runs the script itself
}
if ($path === '/dashboard.css') {
    header('Content-Type: text/css; charset=utf-8');
    header('X-Content-Type-Options: nosniff');
    readfile(dirname(__DIR__) . '/server/dashboard.css');
    return true;
}
header_remove('X-Powered-By');
http_response_code(404);
header('Content-Type: application/json; charset=utf-8');
header('X-Content-Type-Options: nosniff');
echo '{"error":"Not found."}';
