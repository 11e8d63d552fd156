<?php
// A machine's identity derived from its inventory: SMBIOS UUID, else maker + model + serial, else computer name.

declare(strict_types=1);

// Values that firmware writes when the maker left a field unset; compared trimmed, without case.
const IDENTITY_PLACEHOLDERS = [
    'to be filled by o.e.m.', 'default string', 'system serial number', 'system product name',
    'system manufacturer', 'none', 'not specified', 'not applicable', 'n/a', '0', '00000000',
    '123456789', '',
];

const IDENTITY_RULE_LABELS = [
    'uuid' => 'UUID SMBIOS',
    'serial' => 'Hãng + mẫu máy + số sê-ri',
    'name' => 'Tên máy',
    'none' => 'Không xác định được',
];

/** The text of a scalar inventory value, trimmed; null for anything else or a placeholder. */
function identity_text(mixed $value): ?string
{
    if (is_int($value) || is_float($value)) {
        $value = (string)$value;
    }
    if (!is_string($value)) {
        return null;
    }
    $text = trim($value);
    if (in_array(strtolower($text), IDENTITY_PLACEHOLDERS, true)) {
        return null;
    }
    return $text;
}

function identity_uuid(mixed $value): ?string
{
    $text = identity_text($value);
    if ($text === null) {
        return null;
    }
    $bare = str_replace('-', '', $text);
    if (preg_match('/^(0+|[fF]+)$/', $bare)) {
        return null; // all zeros or all F: the firmware has no UUID
    }
    return strtoupper($text);
}

function identity_serial(mixed $value): ?string
{
    $text = identity_text($value);
    // A serial made only of zeros (with spaces between) is as good as none.
    return $text === null || preg_match('/^[0 ]+$/', $text) ? null : $text;
}

/** Member $name of an object-like array, or null. */
function member(mixed $object, string $name): mixed
{
    return is_array($object) && array_key_exists($name, $object) ? $object[$name] : null;
}

/** The inventory's OS as one line, e.g. "Microsoft Windows 11 Pro 10.0.22631". */
function inventory_os_name(array $inventory): ?string
{
    $os = member($inventory, 'OperatingSystem');
    $parts = array_filter([identity_text(member($os, 'Caption')), identity_text(member($os, 'Version'))],
                          fn($p) => $p !== null);
    return $parts === [] ? null : implode(' ', $parts);
}

/**
 * The identity of the machine an inventory describes, as the columns stored with its
 * submission. $fallback_key names the machine when nothing in the inventory does.
 */
function machine_identity(array $inventory, string $fallback_key): array
{
    $section = member($inventory, 'Identity');
    $computer = member($inventory, 'Computer');
    if (is_array($section)) {
        $uuid = identity_uuid(member($section, 'SmbiosUuid'));
        $manufacturer = identity_text(member($section, 'Manufacturer'));
        $model = identity_text(member($section, 'Model'));
        $serial = identity_serial(member($section, 'SerialNumber'));
        $name = identity_text(member($section, 'ComputerName'));
    } else {
        // An inventory of a collector without the section: what the other sections hold.
        $uuid = null;
        $manufacturer = identity_text(member($computer, 'Manufacturer'));
        $model = identity_text(member($computer, 'Model'));
        $serial = identity_serial(member(member($inventory, 'Bios'), 'SerialNumber'));
        $name = null;
    }
    $name ??= identity_text(member($computer, 'Name'));

    if ($uuid !== null) {
        [$rule, $key] = ['uuid', 'uuid:' . $uuid];
    } elseif ($manufacturer !== null && $model !== null && $serial !== null) {
        [$rule, $key] = ['serial', 'serial:' . strtolower($manufacturer) . '|' . strtolower($model) . '|' . strtoupper($serial)];
    } elseif ($name !== null) {
        [$rule, $key] = ['name', 'name:' . strtoupper($name)];
    } else {
        [$rule, $key] = ['none', 'none:' . $fallback_key];
    }
    return [
        'machine_key' => $key,
        'identity_rule' => $rule,
        'computer_name' => $name,
        'manufacturer' => $manufacturer,
        'model' => $model,
        'serial_number' => $serial,
        'smbios_uuid' => $uuid,
        'os_name' => inventory_os_name($inventory),
        // Two submissions of one identity whose hardware differs are two machines, not one.
        'hardware' => strtolower((string)$manufacturer) . '|' . strtolower((string)$model) . '|' . strtoupper((string)$serial),
    ];
}

/** machine_identity() of an inventory's JSON text; a text that does not decode names no machine. */
function machine_identity_of_json(string $inventory_json, string $fallback_key): array
{
    $inventory = json_decode($inventory_json, true, 512, JSON_BIGINT_AS_STRING);
    return machine_identity(is_array($inventory) ? $inventory : [], $fallback_key);
}
