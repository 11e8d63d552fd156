<?php
// The one escaping helper every value on a page goes through, and the template renderer.

declare(strict_types=1);

/** $value as HTML text (element content or a quoted attribute). */
function e(mixed $value): string
{
    if ($value === null) {
        return '';
    }
    if (is_bool($value)) {
        $value = $value ? 'true' : 'false';
    } elseif (is_array($value)) {
        $value = json_encode($value, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES);
    }
    return htmlspecialchars((string)$value, ENT_QUOTES | ENT_SUBSTITUTE | ENT_HTML5, 'UTF-8');
}

/** A dashboard address with the given query parameters (escape it with e() like any value). */
function dashboard_url(array $params = []): string
{
    $params = array_filter($params, fn($v) => $v !== null && $v !== '');
    return 'dashboard.php' . ($params === [] ? '' : '?' . http_build_query($params, '', '&', PHP_QUERY_RFC3986));
}

/** A stored UTC time (2025-03-04T05:06:07Z) as Vietnam's local time, or a dash. */
function local_time(?string $utc): string
{
    if ($utc === null || $utc === '') {
        return '—';
    }
    $t = DateTimeImmutable::createFromFormat('Y-m-d\TH:i:s\Z', $utc, new DateTimeZone('UTC'));
    return $t === false ? $utc : $t->setTimezone(new DateTimeZone('Asia/Ho_Chi_Minh'))->format('d/m/Y H:i');
}

/** A number of bytes for people, in the binary units Windows shows: 16 GB, 476,9 GB, 1,5 MB. */
function byte_size(mixed $bytes): string
{
    if (!is_numeric($bytes)) {
        return (string)($bytes ?? '');
    }
    $n = (float)$bytes;
    foreach (['TB' => 1024 ** 4, 'GB' => 1024 ** 3, 'MB' => 1024 ** 2, 'KB' => 1024] as $unit => $size) {
        if ($n >= $size) {
            return rtrim(rtrim(number_format($n / $size, 1, ',', '.'), '0'), ',') . ' ' . $unit;
        }
    }
    return number_format($n, 0, ',', '.') . ' B';
}

/**
 * Renders templates/$name.php with $vars. Templates print values only as <?= e(...) ?>;
 * a test checks that no template prints anything else.
 */
function render(string $name, array $vars): void
{
    defined('INVENTORY_PAGE') || define('INVENTORY_PAGE', true); // templates refuse to run alone
    extract($vars, EXTR_SKIP);
    require __DIR__ . '/../templates/' . $name . '.php';
}
