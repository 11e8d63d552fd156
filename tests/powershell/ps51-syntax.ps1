# Fails when a PowerShell script uses syntax that Windows PowerShell 5.1 does not have.
#
#   pwsh -File ps51-syntax.ps1 FILE...
#
# PowerShell 7's own parser reads each file; a parse error, or any construct added after 5.1
# (which 5.1 would reject or, worse, read differently), is printed as FILE:LINE:COLUMN: ...
# and the status is 1. Dot-source the script to get Find-NewSyntax alone.
param([string[]]$Path = @())

$ErrorActionPreference = 'Stop'
$Lang = [System.Management.Automation.Language.TokenKind]

# Problems of a parsed script: objects with Line, Column and Message.
function Find-NewSyntax([System.Management.Automation.Language.ScriptBlockAst]$Ast,
                        [System.Management.Automation.Language.ParseError[]]$Errors) {
    $found = New-Object System.Collections.ArrayList
    function Add-Problem($Extent, [string]$Message) {
        [void]$found.Add([pscustomobject]@{ Line = $Extent.StartLineNumber; Column = $Extent.StartColumnNumber; Message = $Message })
    }
    foreach ($e in @($Errors)) { if ($null -ne $e) { Add-Problem $e.Extent ('parse error: ' + $e.Message) } }
    if ($null -eq $Ast) { return , $found.ToArray() }
    $nodes = $Ast.FindAll({ $true }, $true)
    foreach ($n in $nodes) {
        $type = $n.GetType().Name
        if ($type -eq 'TernaryExpressionAst') { Add-Problem $n.Extent 'ternary operator ?: (PowerShell 7)' }
        elseif ($type -eq 'PipelineChainAst') { Add-Problem $n.Extent '&& or || between pipelines (PowerShell 7)' }
        elseif ($type -eq 'BinaryExpressionAst' -and $n.Operator -eq $Lang::QuestionQuestion) { Add-Problem $n.Extent '?? operator (PowerShell 7)' }
        elseif ($type -eq 'AssignmentStatementAst' -and $n.Operator -eq $Lang::QuestionQuestionEquals) { Add-Problem $n.Extent '??= operator (PowerShell 7)' }
        elseif ($type -in 'MemberExpressionAst', 'InvokeMemberExpressionAst', 'IndexExpressionAst' -and $n.NullConditional) {
            Add-Problem $n.Extent '?. or ?[] null-conditional access (PowerShell 7)'
        }
        elseif ($type -eq 'NamedBlockAst' -and [string]$n.BlockKind -eq 'Clean') { Add-Problem $n.Extent 'clean block (PowerShell 7.3)' }
        elseif ($type -eq 'CommandAst' -and @('ForEach-Object', '%', 'foreach') -contains $n.GetCommandName()) {
            foreach ($p in @($n.CommandElements | Where-Object { $_ -is [System.Management.Automation.Language.CommandParameterAst] })) {
                if ($p.ParameterName.Length -ge 2 -and 'Parallel'.StartsWith($p.ParameterName, [System.StringComparison]::OrdinalIgnoreCase)) {
                    Add-Problem $p.Extent 'ForEach-Object -Parallel (PowerShell 7)'
                }
            }
        }
        elseif ($type -in 'StringConstantExpressionAst', 'ExpandableStringExpressionAst' -and
                [string]$n.StringConstantType -like 'DoubleQuoted*' -and $n.Extent.Text -match '`u\{') {
            Add-Problem $n.Extent '`u{...} escape (PowerShell 6)'
        }
    }
    return , $found.ToArray()
}

if ($MyInvocation.InvocationName -eq '.') { return }

$failed = $false
foreach ($file in $Path) {
    $tokens = $null
    $errors = $null
    $ast = [System.Management.Automation.Language.Parser]::ParseFile((Resolve-Path -LiteralPath $file).Path, [ref]$tokens, [ref]$errors)
    foreach ($p in (Find-NewSyntax $ast $errors)) {
        Write-Host ('{0}:{1}:{2}: {3}' -f $file, $p.Line, $p.Column, $p.Message)
        $failed = $true
    }
}
if ($failed) { exit 1 }
Write-Host "Windows PowerShell 5.1 syntax: $($Path -join ', ') ok"
exit 0
