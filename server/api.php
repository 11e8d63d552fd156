<?php
// Reference inventory server: stores each client submission, the inventory exactly as received.
//
// Configuration comes only from the environment (see README.md in this folder).
// Every answer is JSON: {"id": n} with 201 when stored (200 when the same body was stored before),
// {"error": "..."} otherwise.

declare(strict_types=1);

require_once __DIR__ . '/lib/submissions.php';

// A warning printed into the answer would corrupt the JSON the client parses.
ini_set('display_errors', '0');

const DEFAULT_MAX_BODY_BYTES = 16 * 1024 * 1024;
const JSON_DEPTH_LIMIT = 512;

// The client's payload members and the JSON kind each must have (null: any value).
const PAYLOAD_MEMBERS = [
    'unitName' => 'text',
    'department' => 'text',
    'machineUser' => 'text',
    'clientVersion' => 'text',
    'clientCollectedAt' => null,
    'inventory' => 'object',
];

/** A refusal that the client is told about: HTTP status and a plain-language message. */
final class Refusal extends Exception
{
    public function __construct(public readonly int $status, string $message,
                                public readonly array $headers = [])
    {
        parent::__construct($message);
    }
}

function send_json(int $status, array $body, array $headers = []): void
{
    http_response_code($status);
    header('Content-Type: application/json; charset=utf-8');
    header('Cache-Control: no-store');
    foreach ($headers as $h) {
        header($h);
    }
    echo json_encode($body, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES);
}

/** Keys from INVENTORY_API_KEYS: separated by commas or line breaks, blanks around each ignored. */
function configured_api_keys(): array
{
    $raw = getenv('INVENTORY_API_KEYS');
    if ($raw === false) {
        return [];
    }
    $keys = [];
    foreach (preg_split('/[,\r\n]/', $raw) as $part) {
        $key = trim($part, " \t");
        if ($key !== '') {
            $keys[] = $key;
        }
    }
    return $keys;
}

/**
 * Whether the given key is one of the configured keys. Both sides are hashed first so that
 * hash_equals compares equal lengths, and every key is compared, so neither the length of a
 * configured key nor which key matched shows in the time taken.
 */
function api_key_accepted(string $given, array $keys): bool
{
    $given_digest = hash('sha256', $given, true);
    $accepted = false;
    foreach ($keys as $key) {
        $accepted = hash_equals(hash('sha256', $key, true), $given_digest) || $accepted;
    }
    return $accepted;
}

function max_body_bytes(): int
{
    $raw = getenv('INVENTORY_MAX_BODY_BYTES');
    if ($raw === false || trim($raw) === '') {
        return DEFAULT_MAX_BODY_BYTES;
    }
    $raw = trim($raw);
    if (!ctype_digit($raw) || (int)$raw < 1 || strlen($raw) > 18) {
        error_log('inventory server: INVENTORY_MAX_BODY_BYTES must be a positive whole number');
        throw new Refusal(503, 'The server is not configured correctly.');
    }
    return (int)$raw;
}

/** PHP's own post_max_size in bytes, or 0 when it sets no limit. */
function php_post_max_bytes(): int
{
    $raw = trim((string)ini_get('post_max_size'));
    if ($raw === '') {
        return 0;
    }
    $units = ['K' => 1024, 'M' => 1024 ** 2, 'G' => 1024 ** 3];
    $suffix = strtoupper(substr($raw, -1));
    if (isset($units[$suffix])) {
        return (int)substr($raw, 0, -1) * $units[$suffix];
    }
    return (int)$raw;
}

/** The request body, refused with 413 when it is longer than the limit. */
function read_body(int $limit): string
{
    $declared = $_SERVER['CONTENT_LENGTH'] ?? '';
    $too_large = new Refusal(413, "The request body is larger than the server accepts ($limit bytes).");
    if ($declared !== '' && ctype_digit($declared) && (strlen($declared) > 18 || (int)$declared > $limit)) {
        throw $too_large;
    }
    // Beyond post_max_size PHP discards the body before this script runs; it must not
    // look like an empty body.
    $php_limit = php_post_max_bytes();
    if ($php_limit > 0 && $declared !== '' && ctype_digit($declared) && (int)$declared > $php_limit) {
        error_log("inventory server: a body of $declared bytes exceeds PHP's post_max_size");
        throw new Refusal(413, "The request body is larger than the server accepts ($php_limit bytes).");
    }
    $in = fopen('php://input', 'rb');
    $body = stream_get_contents($in, $limit + 1);
    fclose($in);
    if ($body === false) {
        throw new RuntimeException('the request body could not be read');
    }
    if (strlen($body) > $limit) {
        throw $too_large;
    }
    return $body;
}

// --- Locating members in the raw body -------------------------------------------------
// The inventory must be stored as the very text the client sent (PHP's decoder would turn
// big whole numbers into floats and rewrite number forms), so the top-level members are
// located in the raw body. These functions run only on a body that json_decode has
// already accepted, so they need to find token boundaries, not to check the grammar.

function json_skip_space(string $s, int $i): int
{
    return $i + strspn($s, " \t\n\r", $i);
}

/** Index just past the string that opens at $i. */
function json_string_end(string $s, int $i): int
{
    $n = strlen($s);
    $i++;
    while ($i < $n) {
        $i += strcspn($s, "\"\\", $i);
        if ($i >= $n) {
            break;
        }
        if ($s[$i] === '"') {
            return $i + 1;
        }
        $i += 2; // a backslash and the character it escapes; \uXXXX digits are plain
    }
    throw new RuntimeException('unterminated string in a body the decoder accepted');
}

/** Index just past the value that starts at $i. */
function json_value_end(string $s, int $i): int
{
    $n = strlen($s);
    $c = $s[$i];
    if ($c === '"') {
        return json_string_end($s, $i);
    }
    if ($c !== '{' && $c !== '[') {
        return $i + strcspn($s, ", \t\n\r]}", $i); // number, true, false, null
    }
    $depth = 0;
    while ($i < $n) {
        $i += strcspn($s, "\"{}[]", $i);
        if ($i >= $n) {
            break;
        }
        $c = $s[$i];
        if ($c === '"') {
            $i = json_string_end($s, $i);
            continue;
        }
        $depth += ($c === '{' || $c === '[') ? 1 : -1;
        $i++;
        if ($depth === 0) {
            return $i;
        }
    }
    throw new RuntimeException('unbalanced value in a body the decoder accepted');
}

/**
 * The members of the top-level object in body order: [name, raw value text] pairs, the
 * name decoded (so "\u0069nventory" is "inventory"). Null when the body is not an object.
 */
function top_level_members(string $s): ?array
{
    $i = json_skip_space($s, 0);
    if (($s[$i] ?? '') !== '{') {
        return null;
    }
    $members = [];
    $i = json_skip_space($s, $i + 1);
    if ($s[$i] === '}') {
        return $members;
    }
    while (true) {
        $name_end = json_string_end($s, $i);
        $name = json_decode(substr($s, $i, $name_end - $i), false, 1, JSON_THROW_ON_ERROR);
        $i = json_skip_space($s, $name_end) + 1; // past the colon
        $start = json_skip_space($s, $i);
        $end = json_value_end($s, $start);
        $members[] = [$name, substr($s, $start, $end - $start)];
        $i = json_skip_space($s, $end);
        if ($s[$i] === '}') {
            return $members;
        }
        $i = json_skip_space($s, $i + 1); // past the comma
    }
}

/** The six members as raw JSON texts, keyed by name; refuses a body that lacks or repeats one. */
function payload_members(string $body): array
{
    try {
        json_decode($body, true, JSON_DEPTH_LIMIT, JSON_BIGINT_AS_STRING | JSON_THROW_ON_ERROR);
    } catch (JsonException $e) {
        $why = match ($e->getCode()) {
            JSON_ERROR_DEPTH => 'it is nested more than ' . JSON_DEPTH_LIMIT . ' levels deep',
            JSON_ERROR_UTF8 => 'it is not valid UTF-8',
            JSON_ERROR_UTF16 => 'it holds an invalid \\u escape (an unpaired surrogate)',
            default => $e->getMessage(),
        };
        throw new Refusal(400, "The request body is not valid JSON: $why.");
    }
    $members = top_level_members($body);
    if ($members === null) {
        throw new Refusal(400, 'The request body must be a JSON object.');
    }
    $found = [];
    foreach ($members as [$name, $raw]) {
        if (!array_key_exists($name, PAYLOAD_MEMBERS)) {
            continue; // members this server does not know are ignored
        }
        if (isset($found[$name])) {
            throw new Refusal(400, "The member $name appears more than once.");
        }
        $found[$name] = $raw;
    }
    foreach (PAYLOAD_MEMBERS as $name => $kind) {
        if (!isset($found[$name])) {
            throw new Refusal(400, "The member $name is missing.");
        }
        $first = $found[$name][0];
        if ($kind === 'text' && $first !== '"') {
            throw new Refusal(400, "The member $name must be a JSON string.");
        }
        if ($kind === 'object' && $first !== '{') {
            throw new Refusal(400, "The member $name must be a JSON object.");
        }
    }
    return $found;
}

// --- The request ------------------------------------------------------------------------

function handle_request(): array
{
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
        throw new Refusal(405, 'Only POST is accepted here.', ['Allow: POST']);
    }
    $keys = configured_api_keys();
    if ($keys === []) {
        error_log('inventory server: INVENTORY_API_KEYS is not set; every request is refused');
        throw new Refusal(503, 'The server is not configured: no API key is set.');
    }
    $given = (string)($_SERVER['HTTP_X_API_KEY'] ?? '');
    if ($given === '') {
        throw new Refusal(401, 'The X-API-Key header is missing.');
    }
    if (!api_key_accepted($given, $keys)) {
        throw new Refusal(401, 'The API key is not valid.');
    }
    $body = read_body(max_body_bytes());
    $members = payload_members($body);
    $db = open_database();
    if ($db === null) {
        error_log('inventory server: neither INVENTORY_DB_DSN nor INVENTORY_DB_PATH is set');
        throw new Refusal(503, 'The server is not configured: no database is set.');
    }
    // The same body again (a retry after a lost answer) gets the first id and stores nothing.
    [$created, $id] = store_submission_once($db, $body, $members, (string)($_SERVER['REMOTE_ADDR'] ?? ''));
    return [$created ? 201 : 200, ['id' => $id]];
}

try {
    [$status, $answer] = handle_request();
    send_json($status, $answer);
} catch (Refusal $r) {
    send_json($r->status, ['error' => $r->getMessage()], $r->headers);
} catch (Throwable $e) {
    // The cause goes to the server's log only; neither it nor the request's key reaches the client.
    error_log('inventory server: ' . get_class($e) . ': ' . $e->getMessage());
    send_json(500, ['error' => 'The server could not store the submission.']);
}
