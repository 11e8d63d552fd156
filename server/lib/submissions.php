<?php
// Storing a submission once: the SHA-256 of the request body decides whether it was received before.

declare(strict_types=1);

require_once __DIR__ . '/database.php';

/**
 * Stores the submission whose request body is $body and whose members (raw JSON texts by
 * name) are $members, unless the same body was stored before. Returns [true, new id] or
 * [false, the id stored the first time].
 */
function store_submission_once(PDO $db, string $body, array $members, string $remote_addr): array
{
    $hash = hash('sha256', $body);
    $t = SUBMISSIONS_TABLE;
    $find = $db->prepare("SELECT id FROM $t WHERE body_sha256 = ?");
    $earlier = function () use ($find, $hash): ?int {
        $find->execute([$hash]);
        $id = $find->fetchColumn();
        $find->closeCursor();
        return $id === false ? null : (int)$id;
    };
    if (($id = $earlier()) !== null) {
        return [false, $id];
    }

    $row = [
        'unit_name' => json_decode($members['unitName']),
        'department' => json_decode($members['department']),
        'machine_user' => json_decode($members['machineUser']),
        'client_version' => json_decode($members['clientVersion']),
        'client_collected_at' => $members['clientCollectedAt'],
        'inventory' => $members['inventory'],
        'received_at' => gmdate('Y-m-d\TH:i:s\Z'),
        'remote_addr' => $remote_addr,
        'body_sha256' => $hash,
    ] + machine_identity_of_json($members['inventory'], 'sha256:' . $hash);
    $columns = implode(', ', array_keys($row));
    $placeholders = implode(', ', array_map(fn($c) => ":$c", array_keys($row)));
    // One statement, so nothing is half stored; a parallel request with the same body that
    // got there first makes it insert nothing.
    $insert = $db->prepare("INSERT INTO $t ($columns) VALUES ($placeholders)
                            ON CONFLICT (body_sha256) DO NOTHING RETURNING id");
    $id = retry_while_locked($db, function () use ($insert, $row) {
        $insert->execute($row);
        $id = $insert->fetchColumn();
        $insert->closeCursor();
        return $id;
    });
    if ($id !== false) {
        return [true, (int)$id];
    }
    $id = $earlier();
    if ($id === null) {
        throw new RuntimeException('a submission with the same body was neither stored nor found');
    }
    return [false, $id];
}
