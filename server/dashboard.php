<?php
// The organisers' dashboard, read-only and in Vietnamese: coverage per unit, a unit's machines, a machine, conflicts.

declare(strict_types=1);

ini_set('display_errors', '0');

require_once __DIR__ . '/lib/campaign.php';
require_once __DIR__ . '/lib/admin.php';
require_once __DIR__ . '/lib/html.php';

// Headings of the inventory's members; a member without one shows under its own name.
const FIELD_LABELS = [
    'Name' => 'Tên', 'Manufacturer' => 'Hãng', 'Model' => 'Mẫu máy', 'SerialNumber' => 'Số sê-ri',
    'Caption' => 'Tên', 'Version' => 'Phiên bản', 'BuildNumber' => 'Bản dựng', 'Architecture' => 'Kiến trúc',
    'InstallDate' => 'Ngày cài đặt', 'LastBootUpTime' => 'Khởi động lần cuối', 'Cores' => 'Số nhân',
    'LogicalProcessors' => 'Số luồng', 'MaxClockSpeedMHz' => 'Xung nhịp tối đa (MHz)',
    'TotalBytes' => 'Tổng dung lượng', 'CapacityBytes' => 'Dung lượng', 'SizeBytes' => 'Dung lượng',
    'FreeBytes' => 'Còn trống', 'SpeedMHz' => 'Tốc độ (MHz)', 'Slot' => 'Khe', 'PartNumber' => 'Mã linh kiện',
    'MediaType' => 'Loại', 'BusType' => 'Giao tiếp', 'Publisher' => 'Nhà phát hành', 'Domain' => 'Miền',
    'UserName' => 'Người đăng nhập', 'ReleaseDate' => 'Ngày phát hành',
];

/** A scalar member for a page: bytes in readable units, nested values as JSON text. */
function field_text(string $name, mixed $value): string
{
    if ($value === null) {
        return '';
    }
    if (str_ends_with($name, 'Bytes') && is_numeric($value)) {
        return byte_size($value);
    }
    if (is_bool($value)) {
        return $value ? 'có' : 'không';
    }
    return is_array($value) ? json_encode($value, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES) : (string)$value;
}

/** An object's members as [label, text] rows. */
function field_rows(mixed $object): array
{
    $rows = [];
    foreach (is_array($object) ? $object : [] as $name => $value) {
        $rows[] = [FIELD_LABELS[$name] ?? (string)$name, field_text((string)$name, $value)];
    }
    return $rows;
}

/** A list of objects as a table: the union of their members as columns. */
function table_section(string $title, mixed $list): array
{
    $list = is_array($list) ? (array_is_list($list) ? $list : [$list]) : [];
    $names = [];
    foreach ($list as $item) {
        foreach (is_array($item) ? array_keys($item) : [] as $name) {
            $names[(string)$name] = true;
        }
    }
    $names = array_keys($names);
    $rows = [];
    foreach ($list as $item) {
        $rows[] = array_map(fn($n) => field_text($n, is_array($item) ? ($item[$n] ?? null) : null), $names);
    }
    return ['title' => $title, 'columns' => array_map(fn($n) => FIELD_LABELS[$n] ?? $n, $names), 'rows' => $rows];
}

/** The latest inventory of a machine as the sections of its page. */
function machine_sections(array $latest): array
{
    $inventory = json_decode($latest['inventory'], true, 512, JSON_BIGINT_AS_STRING);
    $inventory = is_array($inventory) ? $inventory : [];
    $identity = [
        ['Quy tắc định danh', IDENTITY_RULE_LABELS[$latest['identity_rule']] ?? $latest['identity_rule']],
        ['Mã định danh', $latest['machine_key']],
        ['Tên máy', $latest['computer_name']],
        ['Hãng', $latest['manufacturer']],
        ['Mẫu máy', $latest['model']],
        ['Số sê-ri', $latest['serial_number']],
        ['UUID SMBIOS', $latest['smbios_uuid']],
    ];
    $memory = member($inventory, 'Memory');
    return [
        ['title' => 'Định danh', 'columns' => null, 'rows' => $identity],
        ['title' => 'Hệ điều hành', 'columns' => null, 'rows' => field_rows(member($inventory, 'OperatingSystem'))],
        table_section('Bộ xử lý', member($inventory, 'Processors')),
        ['title' => 'Bộ nhớ', 'columns' => null,
         'rows' => is_array($memory) ? [['Tổng dung lượng', field_text('TotalBytes', member($memory, 'TotalBytes'))]] : []],
        table_section('Các thanh bộ nhớ', member($memory, 'Modules')),
        table_section('Ổ đĩa', member($inventory, 'Disks')),
        table_section('Màn hình', member($inventory, 'Monitors')),
        table_section('Phần mềm', member($inventory, 'Software')),
    ];
}

function not_found(string $message): never
{
    send_admin_refusal(404, $message);
    exit;
}

$db = admin_gate();
$view = (string)($_GET['view'] ?? '');
header('Content-Type: text/html; charset=utf-8');

switch ($view) {
    case '':
        $query = trim((string)($_GET['q'] ?? ''));
        $units = null;
        try {
            $units = campaign_units();
        } catch (RuntimeException $e) {
            error_log('inventory server: ' . $e->getMessage());
        }
        $coverage = coverage($db, $units);
        $totals = campaign_totals($db, $coverage);
        $listed = $query === '' ? $coverage['listed']
            : array_values(array_filter($coverage['listed'], fn($r) => unit_matches($r['unit'], $query)));
        render('header', ['title' => 'Tổng quan đợt kiểm kê']);
        render('overview', ['totals' => $totals, 'listed' => $listed, 'unlisted' => $coverage['unlisted'],
                            'query' => $query, 'units_missing' => $units === null]);
        break;
    case 'unit':
        $unit = (string)($_GET['unit'] ?? '');
        try {
            $in_list = in_array($unit, campaign_units() ?? [], true);
        } catch (RuntimeException) {
            $in_list = false;
        }
        render('header', ['title' => $unit === '' ? '(đơn vị không tên)' : $unit]);
        render('unit', ['machines' => unit_machines($db, $unit), 'in_list' => $in_list]);
        break;
    case 'machine':
        $history = machine_history($db, (string)($_GET['key'] ?? ''));
        if ($history === []) {
            not_found('Không có máy này.');
        }
        $latest = submission($db, (int)$history[0]['id']);
        render('header', ['title' => 'Máy ' . ($latest['computer_name'] ?? $latest['machine_key'])]);
        render('machine', ['latest' => $latest, 'history' => $history, 'sections' => machine_sections($latest)]);
        break;
    case 'conflicts':
        render('header', ['title' => 'Xung đột cần xem xét']);
        render('conflicts', ['conflicts' => conflicts($db)]);
        break;
    case 'raw':
        $row = ctype_digit((string)($_GET['id'] ?? '')) ? submission($db, (int)$_GET['id']) : null;
        if ($row === null) {
            not_found('Không có lượt gửi này.');
        }
        header('Content-Type: application/json; charset=utf-8');
        header('Content-Disposition: attachment; filename="inventory-' . (int)$row['id'] . '.json"');
        echo $row['inventory'];
        exit;
    default:
        not_found('Không có trang này.');
}
render('footer', []);
