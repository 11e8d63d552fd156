# The 5.1 syntax check on a table of snippets: each newer construct is found, 5.1 code is not.
$ErrorActionPreference = 'Stop'
. (Join-Path $PSScriptRoot 'ps51-syntax.ps1')

function Get-Problems([string]$Code) {
    $tokens = $null
    $errors = $null
    $ast = [System.Management.Automation.Language.Parser]::ParseInput($Code, [ref]$tokens, [ref]$errors)
    $problems = Find-NewSyntax $ast $errors
    return , @($problems)
}

$newer = @(
    @{ Code = '$a = $b ? 1 : 2'; Expect = 'ternary' }
    @{ Code = '$a = $b ?? ''x'''; Expect = '??' }
    @{ Code = '$a ??= 3'; Expect = '??=' }
    @{ Code = '${a}?.Name'; Expect = 'null-conditional' }
    @{ Code = '${a}?.Trim()'; Expect = 'null-conditional' }
    @{ Code = '${a}?[0]'; Expect = 'null-conditional' }
    @{ Code = 'Get-Item x && Write-Output y'; Expect = '&&' }
    @{ Code = 'Get-Item x || exit 1'; Expect = '||' }
    @{ Code = '1..3 | ForEach-Object -Parallel { $_ }'; Expect = 'Parallel' }
    @{ Code = '1..3 | % -Par { $_ }'; Expect = 'Parallel' }
    @{ Code = 'function f { process { 1 } clean { 2 } }'; Expect = 'clean' }
    @{ Code = '$q = "`u{2019}"'; Expect = 'escape' }
    @{ Code = 'if ($a { }'; Expect = 'parse error' }
)
$older = @(
    'if ($b) { 1 } else { 2 }'
    '$a = $b -and $c; $d = -not $e'
    '$a? = 1; $a?.Name'
    '1..3 | ForEach-Object -Process { $_ }'
    '1..3 | % { $_ } | ForEach-Object -Begin { } -End { }'
    'foreach ($x in 1..3) { $x }'
    '$q = ''`u{2019}''; $r = "`t" + [char]0x2019'
    'function f { begin { } process { } end { } }'
    '$h = @{ a = 1 }; $h[''a'']'
    'Write-Output "a && b || c ?? d"'
)

$failures = 0
foreach ($case in $newer) {
    $problems = Get-Problems $case.Code
    $hit = @($problems | Where-Object { $_.Message -like "*$($case.Expect)*" })
    if ($hit.Count -eq 0) { Write-Host "FAIL not found: $($case.Expect) in $($case.Code)"; $failures++ }
    else { Write-Host "ok   found: $($hit[0].Message) in $($case.Code)" }
}
foreach ($code in $older) {
    $problems = Get-Problems $code
    if ($problems.Count -gt 0) { Write-Host "FAIL wrongly flagged: $code ($($problems[0].Message))"; $failures++ }
    else { Write-Host "ok   5.1 syntax: $code" }
}
if ($failures -gt 0) { exit 1 }
exit 0
