<?php
// Exports for spreadsheets: the current record of every machine, or every submission without its inventory.

declare(strict_types=1);

ini_set('display_errors', '0');

require_once __DIR__ . '/lib/campaign.php';
require_once __DIR__ . '/lib/admin.php';
require_once __DIR__ . '/lib/html.php';
require_once __DIR__ . '/lib/csv.php';

const EXPORTS = [
    'machines' => [
        'columns' => ['Mã định danh' => 'machine_key', 'Quy tắc định danh' => 'identity_rule',
            'Đơn vị' => 'unit_name', 'Phòng ban' => 'department', 'Người dùng' => 'machine_user',
            'Tên máy' => 'computer_name', 'Hãng' => 'manufacturer', 'Mẫu máy' => 'model',
            'Số sê-ri' => 'serial_number', 'UUID SMBIOS' => 'smbios_uuid', 'Hệ điều hành' => 'os_name',
            'Lượt gửi mới nhất' => 'id', 'Thời điểm nhận (UTC)' => 'received_at',
            'Số lượt gửi' => 'submissions'],
    ],
    'submissions' => [
        'columns' => ['Lượt gửi' => 'id', 'Thời điểm nhận (UTC)' => 'received_at', 'Đơn vị' => 'unit_name',
            'Phòng ban' => 'department', 'Người dùng' => 'machine_user',
            'Phiên bản máy khách' => 'client_version', 'Thời điểm thu thập' => 'client_collected_at',
            'Địa chỉ gửi' => 'remote_addr', 'Mã định danh' => 'machine_key',
            'Quy tắc định danh' => 'identity_rule', 'Tên máy' => 'computer_name', 'Hãng' => 'manufacturer',
            'Mẫu máy' => 'model', 'Số sê-ri' => 'serial_number', 'Hệ điều hành' => 'os_name',
            'SHA-256 của nội dung' => 'body_sha256'],
    ],
];

$db = admin_gate();
$kind = (string)($_GET['kind'] ?? '');
if (!isset(EXPORTS[$kind])) {
    send_admin_refusal(404, 'Chỉ có hai bản xuất: kind=machines hoặc kind=submissions.');
    exit;
}
$columns = EXPORTS[$kind]['columns'];
$t = SUBMISSIONS_TABLE;
if ($kind === 'machines') {
    $sql = 'SELECT c.*, n.submissions FROM (' . current_records_sql('s.id, s.machine_key, s.identity_rule,
            s.unit_name, s.department, s.machine_user, s.computer_name, s.manufacturer, s.model,
            s.serial_number, s.smbios_uuid, s.os_name, s.received_at') . ") c
        JOIN (SELECT machine_key, COUNT(*) AS submissions FROM $t GROUP BY machine_key) n
          ON n.machine_key = c.machine_key
        ORDER BY c.unit_name, c.department, c.machine_user, c.id";
} else {
    $sql = 'SELECT ' . implode(', ', array_values($columns)) . " FROM $t ORDER BY id";
}
$rows = (function () use ($db, $sql, $columns) {
    foreach ($db->query($sql) as $row) {
        $out = [];
        foreach ($columns as $column) {
            $value = $row[$column];
            $out[] = in_array($column, ['id', 'submissions'], true) ? (int)$value : $value;
        }
        yield $out;
    }
})();

header('Content-Type: text/csv; charset=utf-8');
header('Content-Disposition: attachment; filename="kiem-ke-' . $kind . '-' . gmdate('Ymd-His') . '.csv"');
write_csv(fopen('php://output', 'wb'), array_keys($columns), $rows);
