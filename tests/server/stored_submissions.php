<?php
// Test helper: prints every row that the reference server stored in its database.
//
//   php stored_submissions.php <PDO DSN>     (sqlite:<file> or pgsql:host=...;dbname=...;user=...)
//
// Each row is its columns in table order, each column written as "<name> <byte count>\n",
// then the value byte for byte, then "\n"; so any stored text comes back unchanged.

declare(strict_types=1);

$dsn = $argv[1] ?? '';
$db = new PDO($dsn, null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
try {
    $rows = $db->query('SELECT * FROM inventory_submissions ORDER BY id', PDO::FETCH_ASSOC)->fetchAll();
} catch (PDOException) {
    exit(0); // no table yet: nothing was stored
}
foreach ($rows as $row) {
    foreach ($row as $column => $value) {
        $value = (string)$value;
        echo $column, ' ', strlen($value), "\n", $value, "\n";
    }
}
