<?php
// Test: every value a page template prints goes through e(); no template echoes or prints any other way.
//
//   php templates_escape_check.php <templates folder>     exits 1 and names each offending line

declare(strict_types=1);

$faults = [];
$files = glob(rtrim($argv[1] ?? '', '/') . '/*.php');
foreach ($files as $file) {
    $tokens = array_values(array_filter(token_get_all(file_get_contents($file)),
        fn($t) => !is_array($t) || $t[0] !== T_WHITESPACE));
    foreach ($tokens as $i => $t) {
        if (!is_array($t)) {
            continue;
        }
        $where = basename($file) . ':' . $t[2];
        if ($t[0] === T_ECHO || $t[0] === T_PRINT) {
            $faults[] = "$where: echo or print; use <?= e(...) ?>";
        }
        if ($t[0] === T_OPEN_TAG_WITH_ECHO) {
            $next = $tokens[$i + 1] ?? null;
            $after = $tokens[$i + 2] ?? null;
            if (!is_array($next) || $next[0] !== T_STRING || $next[1] !== 'e' || $after !== '(') {
                $faults[] = "$where: <?= without e(...)";
                continue;
            }
            // The e( call must take the whole expression: its closing parenthesis ends it.
            $depth = 0;
            for ($j = $i + 2; $j < count($tokens); ++$j) {
                $tok = $tokens[$j];
                $depth += $tok === '(' ? 1 : ($tok === ')' ? -1 : 0);
                if ($depth === 0) {
                    break;
                }
            }
            $end = $tokens[$j + 1] ?? null;
            if (!is_array($end) || $end[0] !== T_CLOSE_TAG) {
                $faults[] = "$where: something besides e(...) is printed";
            }
        }
    }
}
if ($files === []) {
    fwrite(STDERR, "no templates found\n");
    exit(1);
}
foreach ($faults as $f) {
    fwrite(STDERR, "$f\n");
}
echo count($files), " templates checked, ", count($faults), " faults\n";
exit($faults === [] ? 0 : 1);
