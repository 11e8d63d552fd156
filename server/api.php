<?php
// Reference inventory server: stores each client submission, the inventory exactly as received.
//
// Configuration comes only from the environment (see README.md in this folder).
// Every answer is JSON: {"id": n} with 201 on success, {"error": "..."} otherwise.

declare(strict_types=1);

// A warning printed into the answer would corrupt the JSON the client parses.
ini_set('display_errors', '0');
// The body is checked by regular expressions that need PCRE's JIT to take a fraction of a
// second on a hostile body (the interpreter takes minutes on deep nesting), and that step
// over millions of tokens in one match.
ini_set('pcre.jit', '1');
ini_set('pcre.backtrack_limit', '1000000000');

const DEFAULT_MAX_BODY_BYTES = 16 * 1024 * 1024;
const JSON_DEPTH_LIMIT = 512;
const MIN_API_KEY_CHARS = 16;
const SQLITE_BUSY_TIMEOUT_MS = 10000;
const TABLE_NAME = 'inventory_submissions';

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
    header_remove('X-Powered-By');
    header('Content-Type: application/json; charset=utf-8');
    header('Cache-Control: no-store');
    header('X-Content-Type-Options: nosniff');
    foreach ($headers as $h) {
        header($h);
    }
    echo json_encode($body, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES);
}

// The product's white space, the same 29 characters that every other part trims, as UTF-8
// byte sequences so that a setting that is not UTF-8 is trimmed all the same.
const WHITE_SPACE_PATTERN = '(?:[\x09-\x0D\x1C-\x20]|\xC2[\x85\xA0]|\xE1\x9A\x80'
    . '|\xE2\x80[\x80-\x8A\xA8\xA9\xAF]|\xE2\x81\x9F|\xE3\x80\x80)';

/** The text without white space at either end; nothing inside it changes. */
function trim_white_space(string $text): string
{
    return preg_replace('/\A' . WHITE_SPACE_PATTERN . '++|' . WHITE_SPACE_PATTERN . '++\z/', '', $text);
}

/** Length in characters of a UTF-8 text, in bytes when it is not UTF-8. */
function text_length(string $text): int
{
    $count = preg_match_all('/./su', $text);
    return $count === false ? strlen($text) : $count;
}

/** Keys from INVENTORY_API_KEYS: separated by commas or line breaks, white space around each ignored. */
function configured_api_keys(): array
{
    $raw = getenv('INVENTORY_API_KEYS');
    if ($raw === false) {
        return [];
    }
    $keys = [];
    foreach (preg_split('/[,\r\n]/', $raw) as $part) {
        $key = trim_white_space($part);
        if ($key !== '') {
            $keys[] = $key;
        }
    }
    return $keys;
}

/**
 * What is wrong with the key setting, or null. A short key is refused rather than used, so
 * that a stray character or a placeholder never becomes a key that anyone could guess.
 */
function api_keys_problem(array $keys): ?string
{
    if ($keys === []) {
        return 'INVENTORY_API_KEYS is not set; every request is refused';
    }
    foreach ($keys as $position => $key) {
        if (text_length($key) < MIN_API_KEY_CHARS) {
            return 'key ' . ($position + 1) . ' of INVENTORY_API_KEYS is shorter than '
                . MIN_API_KEY_CHARS . ' characters; every request is refused';
        }
    }
    return null;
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

function body_too_large(int $limit): Refusal
{
    return new Refusal(413, "The request body is larger than the server accepts ($limit bytes).");
}

/**
 * Refuses a declared body length over the limit, before the key is looked at and before any
 * of the body is read, so that a caller without a key costs nothing.
 */
function refuse_declared_length(int $limit): void
{
    $declared = $_SERVER['CONTENT_LENGTH'] ?? '';
    if ($declared !== '' && ctype_digit($declared) && (strlen($declared) > 18 || (int)$declared > $limit)) {
        throw body_too_large($limit);
    }
    // Beyond post_max_size PHP discards the body before this script runs; it must not
    // look like an empty body.
    $php_limit = php_post_max_bytes();
    if ($php_limit > 0 && $declared !== '' && ctype_digit($declared) && (int)$declared > $php_limit) {
        error_log("inventory server: a body of $declared bytes exceeds PHP's post_max_size");
        throw body_too_large($php_limit);
    }
}

/**
 * The request body, refused with 413 when it is longer than the limit. A chunked body has no
 * declared length: at most one byte past the limit is read to tell.
 */
function read_body(int $limit): string
{
    $in = fopen('php://input', 'rb');
    $body = stream_get_contents($in, $limit + 1);
    fclose($in);
    if ($body === false) {
        throw new RuntimeException('the request body could not be read');
    }
    if (strlen($body) > $limit) {
        throw body_too_large($limit);
    }
    return $body;
}

// --- Checking the body and locating its members ---------------------------------------
// The inventory must be stored as the very text the client sent (PHP's decoder would turn
// big whole numbers into floats and rewrite number forms), and decoding a hostile body into
// PHP values costs tens of times its size. So the body is checked by regular expressions
// that build nothing, and the six members are located in the raw text by their offsets;
// only their values are copied out.

const JSON_SPACE = '[ \t\n\r]*+';

/**
 * The JSON grammar as PCRE subroutines (?&jstring) and (?&jvalue), for patterns delimited by
 * ~. With $paired_escapes a \u escape of a UTF-16 surrogate must be a high one followed by a
 * low one, as PHP's own decoder requires.
 */
function json_grammar(bool $paired_escapes): string
{
    $unicode = $paired_escapes
        ? 'u(?:[dD][89abAB]H{2}\\\\u[dD][c-fC-F]H{2}|(?![dD][89a-fA-F])H{4})'
        : 'uH{4}';
    $member = '(?&jstring)W:W(?&jvalue)W';
    $grammar = '(?(DEFINE)'
        . '(?<jstring>"(?:[^"\\\\\x00-\x1f]++|\\\\(?:["\\\\/bfnrt]|' . $unicode . '))*+")'
        . '(?<jvalue>(?&jstring)|-?+(?:0|[1-9][0-9]*+)(?:\.[0-9]++)?+(?:[eE][+-]?+[0-9]++)?+'
        . '|true|false|null'
        . '|\[W(?:(?&jvalue)W(?:,W(?&jvalue)W)*+)?+\]'
        . '|\{W(?:' . $member . '(?:,W' . $member . ')*+)?+\}))';
    return strtr($grammar, ['W' => JSON_SPACE, 'H' => '[0-9a-fA-F]']);
}

/** A pattern that matches exactly the JSON texts, checking UTF-8 on the way. */
function json_text_pattern(bool $paired_escapes): string
{
    return '~' . json_grammar($paired_escapes) . '\A' . JSON_SPACE . '(?&jvalue)' . JSON_SPACE . '\z~u';
}

/**
 * A pattern that matches a JSON text nested at most $levels deep. Nesting is counted by one
 * subroutine per level, since a regular expression cannot count.
 */
function nesting_pattern(int $levels): string
{
    $flat = '[^\[\]{}"]++|(?&q)';
    $define = '(?<q>"(?:[^"\\\\]++|\\\\.)*+")(?<n0>(?!))';
    for ($level = 1; $level <= $levels; $level++) {
        $define .= '(?<n' . $level . '>[\[{](?:' . $flat . '|(?&n' . ($level - 1) . '))*+[\]}])';
    }
    return '/(?(DEFINE)' . $define . ')\A(?:' . $flat . '|(?&n' . $levels . '))*+\z/s';
}

/** Refuses a body that is not one JSON text, with the reason. */
function check_json_text(string $body): void
{
    $matched = preg_match(json_text_pattern(true), $body);
    if ($matched === false) {
        $why = match (preg_last_error()) {
            PREG_BAD_UTF8_ERROR => 'it is not valid UTF-8',
            // Only nesting far beyond the limit exhausts the matcher's stack.
            PREG_JIT_STACKLIMIT_ERROR, PREG_RECURSION_LIMIT_ERROR =>
                'it is nested more than ' . JSON_DEPTH_LIMIT . ' levels deep',
            default => throw new RuntimeException('checking the body failed: ' . preg_last_error_msg()),
        };
        throw new Refusal(400, "The request body is not valid JSON: $why.");
    }
    if ($matched === 0) {
        $why = preg_match(json_text_pattern(false), $body) === 1
            ? 'it holds an invalid \\u escape (an unpaired surrogate)'
            : 'Syntax error';
        throw new Refusal(400, "The request body is not valid JSON: $why.");
    }
    // Fewer brackets than the limit cannot nest deeper than it.
    if (substr_count($body, '[') + substr_count($body, '{') > JSON_DEPTH_LIMIT
        && preg_match(nesting_pattern(JSON_DEPTH_LIMIT), $body) !== 1) {
        throw new Refusal(400, 'The request body is not valid JSON: it is nested more than '
            . JSON_DEPTH_LIMIT . ' levels deep.');
    }
}

/**
 * The six members of a JSON text already checked by check_json_text, as raw JSON texts keyed
 * by name (decoded, so "\u0069nventory" is "inventory"); the others are stepped over without
 * being kept. Null when the body is not an object. Refuses one of the six given twice.
 */
function top_level_members(string $s): ?array
{
    $grammar = json_grammar(false);
    $wanted = implode('|', array_keys(PAYLOAD_MEMBERS));
    // A run of members whose plain names are none of the six, stepped over in one match.
    $others = '~' . $grammar . strtr('\GW(?:,?W"(?!(?:N)")[^"\\\\]*+"W:W(?&jvalue)W)*+(?<stop>)~',
        ['W' => JSON_SPACE, 'N' => $wanted]);
    // One member: its name, and where its value starts and ends.
    $member = '~' . $grammar . strtr('\GW,?W(?<name>(?&jstring))W:W(?<start>)(?&jvalue)(?<end>)~',
        ['W' => JSON_SPACE]);

    $i = strspn($s, " \t\n\r");
    if ($s[$i] !== '{') {
        return null;
    }
    $i++;
    $found = [];
    for (;;) {
        preg_match($others, $s, $m, PREG_OFFSET_CAPTURE, $i);
        $i = $m['stop'][1];
        if (preg_match($member, $s, $m, PREG_OFFSET_CAPTURE, $i) !== 1) {
            return $found; // only the closing brace is left
        }
        $raw_name = $m['name'][0];
        $name = str_contains($raw_name, '\\') ? json_decode($raw_name) : substr($raw_name, 1, -1);
        [$start, $end] = [$m['start'][1], $m['end'][1]];
        $i = $end;
        if (!array_key_exists($name, PAYLOAD_MEMBERS)) {
            continue; // members this server does not know are ignored
        }
        if (isset($found[$name])) {
            throw new Refusal(400, "The member $name appears more than once.");
        }
        $found[$name] = substr($s, $start, $end - $start);
    }
}

/** The six members as raw JSON texts, keyed by name; refuses a body that lacks or repeats one. */
function payload_members(string $body): array
{
    check_json_text($body);
    $found = top_level_members($body);
    if ($found === null) {
        throw new Refusal(400, 'The request body must be a JSON object.');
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
        // PostgreSQL cannot store a NUL in a text, and no name or version holds one.
        if ($kind === 'text' && str_contains(json_decode($found[$name]), "\0")) {
            throw new Refusal(400, "The member $name must not contain a NUL character (\\u0000).");
        }
    }
    return $found;
}

// --- Storage ----------------------------------------------------------------------------

function connect_database(): PDO
{
    $dsn = getenv('INVENTORY_DB_DSN');
    if ($dsn === false || $dsn === '') {
        $path = getenv('INVENTORY_DB_PATH');
        if ($path === false || $path === '') {
            error_log('inventory server: neither INVENTORY_DB_DSN nor INVENTORY_DB_PATH is set');
            throw new Refusal(503, 'The server is not configured: no database is set.');
        }
        $dsn = 'sqlite:' . $path;
    }
    // The SQLite file and its -wal and -shm files, created by the first submission, hold
    // every submission: readable by the server's own user only.
    umask(0077);
    // PHP-FPM's pool passes a setting that is not set as the empty text: both mean none,
    // so that the DSN's own user= and password= are not overridden by empty ones.
    [$user, $password] = array_map(fn(string $name): ?string => in_array(getenv($name), [false, ''], true)
        ? null : getenv($name), ['INVENTORY_DB_USER', 'INVENTORY_DB_PASSWORD']);
    $db = new PDO($dsn, $user, $password, [
        PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
        PDO::ATTR_EMULATE_PREPARES => false,
    ]);
    $driver = $db->getAttribute(PDO::ATTR_DRIVER_NAME);
    if ($driver === 'sqlite') {
        // Parallel submissions wait for the writer instead of failing with "database is locked".
        $db->exec('PRAGMA busy_timeout = ' . SQLITE_BUSY_TIMEOUT_MS);
        // Switching a fresh file to WAL and creating its table can report "locked" at once,
        // without waiting, while another request does the same: try again for a while.
        retry_while_locked($db, function () use ($db, $driver): void {
            $db->query('PRAGMA journal_mode = WAL')->fetchAll();
            create_table($db, $driver);
        });
    } else {
        create_table($db, $driver);
    }
    return $db;
}

/** Runs $work, and runs it again while SQLite reports the database busy or locked. */
function retry_while_locked(PDO $db, callable $work): mixed
{
    $deadline = microtime(true) + SQLITE_BUSY_TIMEOUT_MS / 1000;
    for (;;) {
        try {
            return $work();
        } catch (PDOException $e) {
            $code = $e->errorInfo[1] ?? null;
            $locked = $code === 5 || $code === 6; // SQLITE_BUSY, SQLITE_LOCKED
            if (!$locked || microtime(true) >= $deadline) {
                throw $e;
            }
            if ($db->inTransaction()) {
                $db->rollBack();
            }
            usleep(random_int(10000, 50000));
        }
    }
}

function create_table(PDO $db, string $driver): void
{
    $table = TABLE_NAME;
    $sql = match ($driver) {
        'mysql' => "CREATE TABLE IF NOT EXISTS $table (
            id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
            unit_name TEXT NOT NULL,
            department TEXT NOT NULL,
            machine_user TEXT NOT NULL,
            client_version TEXT NOT NULL,
            client_collected_at LONGTEXT NOT NULL,
            inventory LONGTEXT NOT NULL,
            received_at VARCHAR(32) NOT NULL,
            remote_addr VARCHAR(64) NOT NULL
        ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
        'pgsql' => "CREATE TABLE IF NOT EXISTS $table (
            id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
            unit_name TEXT NOT NULL,
            department TEXT NOT NULL,
            machine_user TEXT NOT NULL,
            client_version TEXT NOT NULL,
            client_collected_at TEXT NOT NULL,
            inventory TEXT NOT NULL,
            received_at VARCHAR(32) NOT NULL,
            remote_addr VARCHAR(64) NOT NULL
        )",
        // SQLite; AUTOINCREMENT so that an id is never given out again after a deletion.
        default => "CREATE TABLE IF NOT EXISTS $table (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            unit_name TEXT NOT NULL,
            department TEXT NOT NULL,
            machine_user TEXT NOT NULL,
            client_version TEXT NOT NULL,
            client_collected_at TEXT NOT NULL,
            inventory TEXT NOT NULL,
            received_at TEXT NOT NULL,
            remote_addr TEXT NOT NULL
        )",
    };
    try {
        $db->exec($sql);
    } catch (PDOException $e) {
        // PostgreSQL's IF NOT EXISTS can still fail when two requests create the table at
        // once; what matters is that the table is there now.
        $db->query('SELECT 1 FROM ' . TABLE_NAME . ' WHERE 1 = 0')->fetchAll();
    }
}

/** Stores one submission in one transaction and returns its id. */
function store_submission(PDO $db, array $members): int
{
    $row = [
        'unit_name' => json_decode($members['unitName']),
        'department' => json_decode($members['department']),
        'machine_user' => json_decode($members['machineUser']),
        'client_version' => json_decode($members['clientVersion']),
        'client_collected_at' => $members['clientCollectedAt'],
        'inventory' => $members['inventory'],
        'received_at' => gmdate('Y-m-d\TH:i:s\Z'),
        'remote_addr' => (string)($_SERVER['REMOTE_ADDR'] ?? ''),
    ];
    $columns = implode(', ', array_keys($row));
    $placeholders = implode(', ', array_map(fn($c) => ":$c", array_keys($row)));
    $sql = 'INSERT INTO ' . TABLE_NAME . " ($columns) VALUES ($placeholders)";
    $pgsql = $db->getAttribute(PDO::ATTR_DRIVER_NAME) === 'pgsql';
    if ($pgsql) {
        $sql .= ' RETURNING id'; // lastInsertId() would need the sequence's name there
    }

    $store = function () use ($db, $sql, $row, $pgsql) {
        $db->beginTransaction();
        try {
            $insert = $db->prepare($sql);
            $insert->execute($row);
            $id = $pgsql ? $insert->fetchColumn() : $db->lastInsertId();
            $db->commit();
            return $id;
        } catch (Throwable $e) {
            if ($db->inTransaction()) {
                $db->rollBack();
            }
            throw $e;
        }
    };
    // Nothing is committed by a failed attempt, so trying again cannot store a row twice.
    $id = $db->getAttribute(PDO::ATTR_DRIVER_NAME) === 'sqlite' ? retry_while_locked($db, $store) : $store();
    return (int)$id;
}

// --- The request ------------------------------------------------------------------------

function handle_request(): array
{
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
        throw new Refusal(405, 'Only POST is accepted here.', ['Allow: POST']);
    }
    $keys = configured_api_keys();
    $problem = api_keys_problem($keys);
    if ($problem !== null) {
        error_log("inventory server: $problem");
        throw new Refusal(503, 'The server is not configured: no API key is set.');
    }
    $limit = max_body_bytes();
    refuse_declared_length($limit);
    $given = (string)($_SERVER['HTTP_X_API_KEY'] ?? '');
    if ($given === '') {
        throw new Refusal(401, 'The X-API-Key header is missing.');
    }
    if (!api_key_accepted($given, $keys)) {
        throw new Refusal(401, 'The API key is not valid.');
    }
    $body = read_body($limit);
    $members = payload_members($body);
    return [201, ['id' => store_submission(connect_database(), $members)]];
}

/** Run from the command line, api.php checks its settings: one line per problem, status 1. */
function check_configuration(): int
{
    $problems = [];
    $keys_problem = api_keys_problem(configured_api_keys());
    if ($keys_problem !== null) {
        $problems[] = $keys_problem;
    }
    try {
        max_body_bytes();
    } catch (Refusal) {
        $problems[] = 'INVENTORY_MAX_BODY_BYTES must be a positive whole number';
    }
    foreach ($problems as $problem) {
        fwrite(STDERR, "inventory server: $problem\n");
    }
    return $problems === [] ? 0 : 1;
}

if (PHP_SAPI === 'cli') {
    exit(check_configuration());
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
