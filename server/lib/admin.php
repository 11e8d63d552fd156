<?php
// The organisers' pages: HTTP Basic sign-in checked in constant time, read-only methods, protective headers.

declare(strict_types=1);

// Scripts and inline code are refused outright; only the stylesheet beside the pages loads.
const ADMIN_CSP = "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
    . "frame-ancestors 'none'; base-uri 'none'";

/** Headers every organisers' answer carries, error pages included. */
function send_admin_headers(): void
{
    header('Content-Security-Policy: ' . ADMIN_CSP);
    header('X-Content-Type-Options: nosniff');
    header('X-Frame-Options: DENY');
    header('Referrer-Policy: no-referrer');
    header('Cache-Control: no-store');
}

/** The user name and password of the request's Basic credentials, or null. */
function basic_credentials(): ?array
{
    if (isset($_SERVER['PHP_AUTH_USER'])) {
        return [(string)$_SERVER['PHP_AUTH_USER'], (string)($_SERVER['PHP_AUTH_PW'] ?? '')];
    }
    // Behind FastCGI the header may arrive only as it was sent.
    $header = (string)($_SERVER['HTTP_AUTHORIZATION'] ?? $_SERVER['REDIRECT_HTTP_AUTHORIZATION'] ?? '');
    if (!preg_match('/^Basic\s+([A-Za-z0-9+\/=]+)\s*$/i', $header, $m)) {
        return null;
    }
    $pair = base64_decode($m[1], true);
    if ($pair === false || !str_contains($pair, ':')) {
        return null;
    }
    return explode(':', $pair, 2);
}

/**
 * Whether the request carries the organisers' credentials (INVENTORY_ADMIN_USER and the
 * password_hash() value INVENTORY_ADMIN_PASSWORD_HASH). Null when they are not configured.
 * The API keys of the clients play no part.
 */
function admin_signed_in(): ?bool
{
    $user = getenv('INVENTORY_ADMIN_USER');
    $hash = getenv('INVENTORY_ADMIN_PASSWORD_HASH');
    if ($user === false || trim($user) === '' || $hash === false || password_get_info(trim($hash))['algo'] === null) {
        return null;
    }
    $given = basic_credentials();
    if ($given === null) {
        return false;
    }
    // Both checks always run, so the time taken does not tell a right name from a wrong one.
    $user_ok = hash_equals(hash('sha256', trim($user)), hash('sha256', $given[0]));
    $password_ok = password_verify($given[1], trim($hash));
    return $user_ok && $password_ok;
}

/** A plain page for a refusal; $message is fixed text of this server. */
function send_admin_refusal(int $status, string $message, array $headers = []): void
{
    http_response_code($status);
    send_admin_headers();
    foreach ($headers as $h) {
        header($h);
    }
    header('Content-Type: text/html; charset=utf-8');
    echo '<!DOCTYPE html><html lang="vi"><head><meta charset="utf-8"><title>', e($message),
        '</title></head><body><p>', e($message), '</p></body></html>';
}

/**
 * Lets the request through only for a GET or HEAD with the organisers' credentials; otherwise
 * answers it (405, 503 or 401) and ends the script. Returns the open database.
 */
function admin_gate(): PDO
{
    send_admin_headers();
    $method = $_SERVER['REQUEST_METHOD'] ?? '';
    if ($method !== 'GET' && $method !== 'HEAD') {
        send_admin_refusal(405, 'Trang này chỉ để xem.', ['Allow: GET, HEAD']);
        exit;
    }
    $signed_in = admin_signed_in();
    if ($signed_in === null) {
        error_log('inventory server: INVENTORY_ADMIN_USER or INVENTORY_ADMIN_PASSWORD_HASH is not set or not a password hash');
        send_admin_refusal(503, 'Máy chủ chưa cấu hình tài khoản quản trị.');
        exit;
    }
    if (!$signed_in) {
        send_admin_refusal(401, 'Cần đăng nhập bằng tài khoản của ban tổ chức.',
            ['WWW-Authenticate: Basic realm="inventory dashboard", charset="UTF-8"']);
        exit;
    }
    try {
        $db = open_database();
    } catch (Throwable $e) {
        error_log('inventory server: ' . get_class($e) . ': ' . $e->getMessage());
        $db = null;
    }
    if ($db === null) {
        send_admin_refusal(503, 'Không mở được cơ sở dữ liệu của đợt kiểm kê.');
        exit;
    }
    return $db;
}
