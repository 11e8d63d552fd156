<?php
// CSV for spreadsheets: UTF-8 with a byte-order mark, and no cell that a spreadsheet would run as a formula.

declare(strict_types=1);

/** A text cell that a spreadsheet would read as a formula gets an apostrophe in front. */
function csv_cell(mixed $value): string|int|float
{
    if ($value === null) {
        return '';
    }
    if (is_int($value) || is_float($value)) {
        return $value;
    }
    $text = (string)$value;
    return $text !== '' && strpbrk($text[0], "=+-@\t\r") !== false ? "'" . $text : $text;
}

/** Writes the byte-order mark, the header row and every row of $rows (arrays in header order). */
function write_csv($out, array $header, iterable $rows): void
{
    fwrite($out, "\xEF\xBB\xBF");
    fputcsv($out, array_map('csv_cell', $header), ',', '"', '', "\r\n");
    foreach ($rows as $row) {
        fputcsv($out, array_map('csv_cell', $row), ',', '"', '', "\r\n");
    }
}
