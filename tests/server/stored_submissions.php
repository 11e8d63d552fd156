<?php
// Test helper: prints every row that the reference server stored in its SQLite database.
//
//   php stored_submissions.php <database file>
//
// Each row is its columns in table order, each column written as "<name> <byte count>\n",
// then the value byte for byte, then "\n"; so any stored text comes back unchanged.

declare(strict_types=1);

$path = $argv[1] ?? '';
if (!is_file($path)) {
    fwrite(STDERR, "stored_submissions: no database file '$path'\n");
    exit(2);
}
$db = new PDO('sqlite:' . $path, null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
foreach ($db->query('SELECT * FROM inventory_submissions ORDER BY id', PDO::FETCH_ASSOC) as $row) {
    foreach ($row as $column => $value) {
        $value = (string)$value;
        echo $column, ' ', strlen($value), "\n", $value, "\n";
    }
}
