<?php
// What the organisers read: the campaign's unit list, coverage per unit, machines, their history and conflicts.

declare(strict_types=1);

require_once __DIR__ . '/database.php';

/**
 * The unit names of INVENTORY_UNITS_FILE (a JSON array of texts, as the client ships it) in
 * list order, each once; null when the setting is absent. Throws when the file is unusable.
 */
function campaign_units(): ?array
{
    $path = getenv('INVENTORY_UNITS_FILE');
    if ($path === false || $path === '') {
        return null;
    }
    $text = @file_get_contents($path);
    if ($text === false) {
        throw new RuntimeException("the unit list $path cannot be read");
    }
    $list = json_decode(preg_replace('/^\xEF\xBB\xBF/', '', $text), true);
    if (!is_array($list) || !array_is_list($list)) {
        throw new RuntimeException("the unit list $path is not a JSON array");
    }
    $units = [];
    foreach ($list as $name) {
        if (is_string($name) && trim($name) !== '') {
            $units[$name] = true;
        }
    }
    return array_keys($units);
}

// Vietnamese letters with their marks, and the plain letter each is searched as.
const FOLDED_LETTERS = [
    'a' => 'àáảãạăằắẳẵặâầấẩẫậÀÁẢÃẠĂẰẮẲẴẶÂẦẤẨẪẬ',
    'e' => 'èéẻẽẹêềếểễệÈÉẺẼẸÊỀẾỂỄỆ',
    'i' => 'ìíỉĩịÌÍỈĨỊ',
    'o' => 'òóỏõọôồốổỗộơờớởỡợÒÓỎÕỌÔỒỐỔỖỘƠỜỚỞỠỢ',
    'u' => 'ùúủũụưừứửữựÙÚỦŨỤƯỪỨỬỮỰ',
    'y' => 'ỳýỷỹỵỲÝỶỸỴ',
    'd' => 'đĐ',
];

/** A text as searched: without marks, in lower case, with runs of other characters as one space. */
function search_folded(string $text): string
{
    static $map = null;
    if ($map === null) {
        $map = [];
        foreach (FOLDED_LETTERS as $plain => $letters) {
            foreach (preg_split('//u', $letters, -1, PREG_SPLIT_NO_EMPTY) as $letter) {
                $map[$letter] = $plain;
            }
        }
    }
    $text = preg_replace('/\p{Mn}+/u', '', $text) ?? ''; // marks typed as separate characters
    $text = strtolower(strtr($text, $map));
    return trim(preg_replace('/[^a-z0-9]+/', ' ', $text));
}

/** Whether every word of the query is found in the name, in any order, regardless of marks and case. */
function unit_matches(string $name, string $query): bool
{
    $words = preg_split('/ +/', search_folded($query), -1, PREG_SPLIT_NO_EMPTY);
    $folded = ' ' . search_folded($name) . ' ';
    foreach ($words as $word) {
        if (!str_contains($folded, $word)) {
            return false;
        }
    }
    return true;
}

/** The current record of every machine (its latest submission) as a SQL subquery. */
function current_records_sql(string $columns = 's.*'): string
{
    $t = SUBMISSIONS_TABLE;
    return "SELECT $columns FROM $t s
            JOIN (SELECT machine_key, MAX(id) AS id FROM $t GROUP BY machine_key) latest ON latest.id = s.id";
}

/**
 * Coverage per unit: ['listed' => rows in the list's order, units without a machine first;
 * 'unlisted' => rows of unit names that are not in the list]. A row has unit, machines,
 * departments, submissions, last_received_at. Without a list, every unit is unlisted.
 */
function coverage(PDO $db, ?array $units): array
{
    $t = SUBMISSIONS_TABLE;
    $stats = [];
    $machines = $db->query('SELECT unit_name, COUNT(*) AS machines,
            COUNT(DISTINCT CASE WHEN department <> \'\' THEN department END) AS departments
        FROM (' . current_records_sql('s.unit_name, s.department') . ') c GROUP BY unit_name');
    foreach ($machines as $row) {
        $stats[$row['unit_name']] = ['machines' => (int)$row['machines'], 'departments' => (int)$row['departments']];
    }
    foreach ($db->query("SELECT unit_name, COUNT(*) AS n, MAX(received_at) AS last FROM $t GROUP BY unit_name") as $row) {
        $stats[$row['unit_name']] = ($stats[$row['unit_name']] ?? ['machines' => 0, 'departments' => 0])
            + ['submissions' => (int)$row['n'], 'last_received_at' => $row['last']];
    }
    $row_of = fn(string $unit) => ['unit' => $unit] + ($stats[$unit] ?? [])
        + ['machines' => 0, 'departments' => 0, 'submissions' => 0, 'last_received_at' => null];

    $listed = array_map($row_of, $units ?? []);
    // Units with nothing yet first; list order otherwise (usort is stable).
    usort($listed, fn($a, $b) => ($a['machines'] > 0) <=> ($b['machines'] > 0));
    $in_list = array_flip($units ?? []);
    $unlisted = [];
    foreach (array_keys($stats) as $unit) {
        if (!isset($in_list[(string)$unit])) {
            $unlisted[] = $row_of((string)$unit);
        }
    }
    usort($unlisted, fn($a, $b) => strcmp($a['unit'], $b['unit']));
    return ['listed' => $listed, 'unlisted' => $unlisted];
}

/** Totals over the whole campaign. */
function campaign_totals(PDO $db, array $coverage): array
{
    $t = SUBMISSIONS_TABLE;
    $listed = $coverage['listed'];
    return [
        'machines' => (int)$db->query("SELECT COUNT(DISTINCT machine_key) FROM $t")->fetchColumn(),
        'submissions' => (int)$db->query("SELECT COUNT(*) FROM $t")->fetchColumn(),
        'units' => count($listed),
        'units_covered' => count(array_filter($listed, fn($r) => $r['machines'] > 0)),
        'unlisted_units' => count($coverage['unlisted']),
        'conflicts' => count(conflicts($db)),
    ];
}

/** The current records of the machines whose latest submission names $unit. */
function unit_machines(PDO $db, string $unit): array
{
    $q = $db->prepare('SELECT * FROM (' . current_records_sql('s.id, s.machine_key, s.identity_rule, s.unit_name,
            s.department, s.machine_user, s.computer_name, s.manufacturer, s.model, s.serial_number,
            s.os_name, s.received_at') . ') c WHERE unit_name = ? ORDER BY department, machine_user, id');
    $q->execute([$unit]);
    return $q->fetchAll();
}

/** Every submission of a machine, newest first, without the inventory text. */
function machine_history(PDO $db, string $machine_key): array
{
    $q = $db->prepare('SELECT id, unit_name, department, machine_user, client_version, received_at,
            computer_name, hardware FROM ' . SUBMISSIONS_TABLE . ' WHERE machine_key = ? ORDER BY id DESC');
    $q->execute([$machine_key]);
    return $q->fetchAll();
}

/** One stored submission, inventory included, or null. */
function submission(PDO $db, int $id): ?array
{
    $q = $db->prepare('SELECT * FROM ' . SUBMISSIONS_TABLE . ' WHERE id = ?');
    $q->execute([$id]);
    $row = $q->fetch();
    return $row === false ? null : $row;
}

/**
 * Identities that need a person's look: a machine submitted under more than one unit, or one
 * identity whose submissions show different hardware (two machines). Each has machine_key,
 * identity_rule, kinds ('units', 'hardware') and its variants (one row per unit and hardware).
 */
function conflicts(PDO $db): array
{
    $t = SUBMISSIONS_TABLE;
    $found = [];
    $suspects = $db->query("SELECT machine_key, MIN(identity_rule) AS identity_rule,
            COUNT(DISTINCT unit_name) AS units, COUNT(DISTINCT hardware) AS hardware
        FROM $t GROUP BY machine_key
        HAVING COUNT(DISTINCT unit_name) > 1 OR COUNT(DISTINCT hardware) > 1 ORDER BY machine_key");
    $variants = $db->prepare("SELECT unit_name, hardware, MIN(manufacturer) AS manufacturer,
            MIN(model) AS model, MIN(serial_number) AS serial_number, MIN(computer_name) AS computer_name,
            COUNT(*) AS submissions, MAX(id) AS last_id, MAX(received_at) AS last_received_at
        FROM $t WHERE machine_key = ? GROUP BY unit_name, hardware ORDER BY MAX(id)");
    foreach ($suspects->fetchAll() as $row) {
        $variants->execute([$row['machine_key']]);
        $found[] = [
            'machine_key' => $row['machine_key'],
            'identity_rule' => $row['identity_rule'],
            'kinds' => array_keys(array_filter(['units' => $row['units'] > 1, 'hardware' => $row['hardware'] > 1])),
            'variants' => $variants->fetchAll(),
        ];
    }
    return $found;
}
