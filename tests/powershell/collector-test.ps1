# Runs the delivered collector under pwsh with Windows' commands replaced by fixtures and faults.
#
#   pwsh -File collector-test.ps1 -Group machines|faults|hang|budget|bare -Reader <read-inventory> -Scratch <folder>
#
# Get-CimInstance and Get-ItemProperty are replaced by functions that answer from the
# fixture files of fixtures/ (objects with the property names and types Windows gives) or
# fail the way Windows fails. Each run must write exactly one <COMPUTERNAME>-inventory.json
# that the client's own reader accepts, list failed sections under Errors, keep every other
# section, exit 0 and end within its time budget. Prints one line per check; exits 1 on any failure.
param(
    [Parameter(Mandatory = $true)] [string]$Group,
    [Parameter(Mandatory = $true)] [string]$Reader,
    [Parameter(Mandatory = $true)] [string]$Scratch
)

$ErrorActionPreference = 'Stop'
trap { Write-Host "FAIL the test itself: $_"; Write-Host $_.ScriptStackTrace; exit 1 }
if (Test-Path -LiteralPath $Scratch) { Remove-Item -LiteralPath $Scratch -Recurse -Force }
[void](New-Item -ItemType Directory -Path $Scratch)
$Here = $PSScriptRoot
$Collector = Join-Path $Here '../../resources/collect-device-inventory.ps1'
$Invariant = [System.Globalization.CultureInfo]::InvariantCulture
$script:Failures = 0

# Seconds a run may take beyond its budget on a busy test machine. The budget itself is
# checked exactly where it matters: the time limits the script hands to its queries.
$BudgetSlackSec = 20

function Report([bool]$Ok, [string]$What) {
    if ($Ok) { Write-Host "ok   $What" } else { Write-Host "FAIL $What"; $script:Failures++ }
}

# ---- Fixtures: JSON with "Name:Type" members turned into typed values ----------------------

function Convert-Typed([string]$Type, $Value) {
    if ($null -eq $Value) { return $null }
    switch ($Type) {
        'String' { return [string]$Value }
        'Boolean' { return [bool]$Value }
        'UInt8' { return [byte]$Value }
        'UInt16' { return [uint16]$Value }
        'UInt32' { return [uint32]$Value }
        'UInt64' { return [uint64]$Value }
        'SInt32' { return [int]$Value }
        'DateTime' { return [datetime]::Parse([string]$Value, $Invariant) }
        'String[]' { return [string[]]@($Value) }
        'UInt32[]' { return [uint32[]]@($Value) }
        # A UInt16[] given as text is the character codes WmiMonitorID keeps, padded with zeros.
        'UInt16[]' {
            if ($Value -is [string]) {
                $codes = [uint16[]]::new([Math]::Max(16, $Value.Length))
                for ($i = 0; $i -lt $Value.Length; $i++) { $codes[$i] = [uint16][char]$Value[$i] }
                return , $codes
            }
            return , [uint16[]]@($Value)
        }
        'DWord' { return [int]$Value }
        'QWord' { return [long]$Value }
        'Binary' { return , [byte[]]@($Value) }
        'MultiString' { return , [string[]]@($Value) }
        default { throw "fixture: unknown type $Type" }
    }
}

function ConvertTo-Instance($Entry) {
    $props = [ordered]@{}
    foreach ($p in $Entry.PSObject.Properties) {
        $name, $type = $p.Name -split ':', 2
        if ($null -eq $type) {
            if ($null -ne $p.Value -and $p.Value -isnot [string] -and $p.Value -isnot [bool]) {
                throw "fixture: $name needs a type"
            }
            $props[$name] = $p.Value
        } else {
            $props[$name] = Convert-Typed $type $p.Value
        }
    }
    return [pscustomobject]$props
}

function Get-ClassKey([string]$Namespace, [string]$ClassName) {
    $ns = $Namespace.Replace('\', '/').ToLowerInvariant()
    if ($ns -eq 'root/cimv2') { return $ClassName.ToLowerInvariant() }
    return $ns + ':' + $ClassName.ToLowerInvariant()
}

# A fixture with its "Base" fixture under it; a member set to null removes the base's one.
function Read-Fixture([string]$Name) {
    $doc = Get-Content -LiteralPath (Join-Path $Here "fixtures/$Name") -Raw -Encoding utf8 | ConvertFrom-Json -DateKind String
    $fixture = @{ ComputerName = $null; Cim = @{}; Registry = @{}; Expect = [ordered]@{} }
    if ($doc.Base) { $fixture = Read-Fixture $doc.Base; $fixture.Expect = [ordered]@{} }
    if ($doc.ComputerName) { $fixture.ComputerName = $doc.ComputerName }
    foreach ($c in @($doc.Cim.PSObject.Properties | Where-Object { $null -ne $_ })) {
        $parts = $c.Name -split ':', 2
        $key = if ($parts.Count -eq 2) { Get-ClassKey $parts[0] $parts[1] } else { Get-ClassKey 'root/cimv2' $parts[0] }
        if ($null -eq $c.Value) { $fixture.Cim.Remove($key); continue }
        $fixture.Cim[$key] = @($c.Value)
    }
    foreach ($r in @($doc.Registry.PSObject.Properties | Where-Object { $null -ne $_ })) {
        if ($null -eq $r.Value) { $fixture.Registry.Remove($r.Name.ToLowerInvariant()); continue }
        $fixture.Registry[$r.Name.ToLowerInvariant()] = @{ Path = $r.Name; Values = $r.Value }
    }
    foreach ($e in @($doc.Expect.PSObject.Properties | Where-Object { $null -ne $_ })) { $fixture.Expect[$e.Name] = $e.Value }
    return $fixture
}

# ---- The replacements of Windows' commands --------------------------------------------------

$global:Machine = $null      # the fixture being answered from
$global:Faults = @{}         # class key -> fault
$global:CimCalls = $null     # every Get-CimInstance call of the run

function global:Get-CimInstance {
    [CmdletBinding()]
    param([string]$ClassName, [string]$Namespace = 'root/cimv2', [string]$Filter, [uint32]$OperationTimeoutSec)
    $key = Get-ClassKey $Namespace $ClassName
    [void]$global:CimCalls.Add([pscustomobject]@{
            Key = $key; Filter = $Filter; Timeout = $(if ($PSBoundParameters.ContainsKey('OperationTimeoutSec')) { $OperationTimeoutSec } else { $null })
        })
    $fault = $global:Faults[$key]
    if ($null -eq $fault) { $fault = $global:Faults['*'] }
    if ($null -ne $fault) {
        switch ($fault.Kind) {
            'missing-class' { throw [System.Management.Automation.RuntimeException]::new('Invalid class ') }
            'missing-namespace' { throw [System.Management.Automation.RuntimeException]::new('Invalid namespace ') }
            'access-denied' { throw [System.UnauthorizedAccessException]::new('Access denied ') }
            'empty' { return }
            'hang' {
                Start-Sleep -Seconds $OperationTimeoutSec
                throw [System.TimeoutException]::new('The operation did not complete within the time allowed (test hang)')
            }
        }
    }
    if (-not $global:Machine.Cim.ContainsKey($key)) { throw [System.Management.Automation.RuntimeException]::new('Invalid class ') }
    foreach ($entry in $global:Machine.Cim[$key]) {
        $instance = ConvertTo-Instance $entry
        if ($null -ne $fault -and $fault.Kind -eq 'wrong-type') { $instance.($fault.Property) = $fault.Value }
        $instance
    }
}

function ConvertTo-RegistryObject($Entry) {
    $props = [ordered]@{}
    foreach ($p in @($Entry.Values.PSObject.Properties)) {
        $name, $type = $p.Name -split ':', 2
        if ($null -eq $type) { $type = 'String' }
        $props[$name] = Convert-Typed $type $p.Value
    }
    $props['PSPath'] = 'Microsoft.PowerShell.Core\Registry::' + $Entry.Path
    $props['PSChildName'] = Split-Path -Leaf $Entry.Path
    return [pscustomobject]$props
}

# -LiteralPath reads one key; -Path reads every key its last-part wildcard matches.
function global:Get-ItemProperty {
    [CmdletBinding()]
    param([string]$Path, [string]$LiteralPath)
    if ($LiteralPath) {
        $key = ($LiteralPath -replace '^Registry::', '').ToLowerInvariant()
        $entry = $global:Machine.Registry[$key]
        if ($null -eq $entry) {
            $e = [System.Management.Automation.ItemNotFoundException]::new("Cannot find path '$LiteralPath' because it does not exist.")
            $PSCmdlet.WriteError([System.Management.Automation.ErrorRecord]::new($e, 'PathNotFound', 'ObjectNotFound', $LiteralPath))
            return
        }
        return ConvertTo-RegistryObject $entry
    }
    $pattern = '^' + [regex]::Escape(($Path -replace '^Registry::', '').ToLowerInvariant()).Replace('\*', '[^\\]*') + '$'
    foreach ($k in @($global:Machine.Registry.Keys | Sort-Object)) {
        if ($k -match $pattern) { ConvertTo-RegistryObject $global:Machine.Registry[$k] }
    }
}

# ---- One run and its checks -----------------------------------------------------------------

# Runs the collector in a fresh folder (made by the script itself when -Folder names it);
# returns the document as the client's reader gives it.
function Invoke-Collector([string]$Label, $Machine, [hashtable]$Faults, [int]$BudgetSec = 90, [string]$Folder = '') {
    $global:Machine = $Machine
    $global:Faults = $Faults
    $global:CimCalls = New-Object System.Collections.ArrayList
    $env:COMPUTERNAME = $Machine.ComputerName
    if ($Folder) {
        $out = Join-Path $Scratch $Folder
    } else {
        $out = Join-Path $Scratch ($Label -replace '[^A-Za-z0-9-]', '_')
        [void](New-Item -ItemType Directory -Path $out -Force)
    }

    $clock = [System.Diagnostics.Stopwatch]::StartNew()
    $global:LASTEXITCODE = $null
    & $Collector -OutputDir $out -TimeBudgetSec $BudgetSec
    $status = $LASTEXITCODE
    $seconds = $clock.Elapsed.TotalSeconds

    Report ($status -eq 0) "$Label`: exits 0 (got $status)"
    Report ($seconds -le $BudgetSec + $BudgetSlackSec) ("{0}: ends within its budget of {1} s (took {2:0.0} s)" -f $Label, $BudgetSec, $seconds)
    $name = if ($Machine.ComputerName) { $Machine.ComputerName } else { 'PC' }
    $files = @(Get-ChildItem -LiteralPath $out -Force -ErrorAction SilentlyContinue | ForEach-Object { $_.Name })
    Report (($files -join '|') -ceq "$name-inventory.json") "$Label`: writes exactly $name-inventory.json (found: $($files -join ', '))"
    $untimed = @($global:CimCalls | Where-Object { $null -eq $_.Timeout -or $_.Timeout -lt 1 })
    Report ($untimed.Count -eq 0) "$Label`: every CIM query carries -OperationTimeoutSec ($(@($untimed | ForEach-Object Key) -join ', '))"
    $product = @($global:CimCalls | Where-Object { $_.Key -eq 'win32_product' })
    Report ($product.Count -eq 0) "$Label`: never queries Win32_Product"

    $json = & $Reader $out
    Report ($LASTEXITCODE -eq 0) "$Label`: the client's reader accepts the file"
    if ($LASTEXITCODE -ne 0) { return $null }
    $doc = ($json -join "`n") | ConvertFrom-Json -DateKind String
    return [pscustomobject]@{ Doc = $doc; Seconds = $seconds; Calls = $global:CimCalls }
}

$Sections = @('Identity', 'Computer', 'Bios', 'Firmware', 'OperatingSystem', 'Activation', 'Processors',
    'Memory', 'Disks', 'Volumes', 'BitLocker', 'Tpm', 'NetworkAdapters', 'Graphics', 'Monitors',
    'Battery', 'Software', 'Office', 'Updates', 'Security')

function Get-Json($Value) { return ConvertTo-Json -InputObject $Value -Depth 12 -Compress }

# The value at a path such as "Memory.Modules[1].CapacityBytes" or "Monitors.Count".
function Get-AtPath($Doc, [string]$Path) {
    $value = $Doc
    foreach ($step in $Path -split '\.') {
        if ($step -match '^(\w*)\[(\d+)\]$') {
            if ($Matches[1]) { $value = $value.($Matches[1]) }
            $value = @($value)[[int]$Matches[2]]
        } elseif ($step -eq 'Count' -and $null -eq $value.PSObject.Properties['Count']) {
            $value = @($value).Count
        } else {
            $value = $value.$step
        }
    }
    return , $value
}

function Test-Expectations([string]$Label, $Doc, $Expect) {
    foreach ($path in $Expect.Keys) {
        $got = Get-Json (Get-AtPath $Doc $path)
        $want = Get-Json $Expect[$path]
        Report ($got -ceq $want) "$Label`: $path = $want$(if ($got -cne $want) { " (got $got)" })"
    }
}

function Get-ErrorSections($Doc) { return @($Doc.Errors | ForEach-Object { $_.Section } | Sort-Object -Unique) }

# ---- The groups -------------------------------------------------------------------------------

$Desktop = Read-Fixture 'desktop.json'

# What a fault may change: the sections it names; everything else must be as without it.
function Test-Fault([string]$Label, [hashtable]$Faults, [string[]]$Failed, [string[]]$NullSections, $Baseline, $Machine = $Desktop, [int]$BudgetSec = 90) {
    $run = Invoke-Collector $Label $Machine $Faults $BudgetSec
    if ($null -eq $run) { return }
    $doc = $run.Doc
    $errors = Get-ErrorSections $doc
    Report ((($errors | Sort-Object) -join ',') -eq (($Failed | Sort-Object) -join ',')) "$Label`: Errors name $($Failed -join ', ') (got $($errors -join ', '))"
    $messages = @($doc.Errors | Where-Object { [string]::IsNullOrWhiteSpace($_.Message) })
    Report ($messages.Count -eq 0) "$Label`: every error has its message"
    foreach ($s in $Sections) {
        if ($NullSections -contains $s) {
            Report ($null -eq $doc.$s) "$Label`: $s is null"
        } elseif ($Failed -contains $s) {
            Report ($null -ne $doc.$s) "$Label`: $s keeps what it could read"
        } elseif ($null -ne $Baseline) {
            Report ((Get-Json $doc.$s) -ceq (Get-Json $Baseline.$s)) "$Label`: $s is collected as without the fault"
        }
    }
    return $run
}

switch ($Group) {
    'machines' {
        foreach ($name in 'desktop.json', 'laptop.json', 'two-monitors.json', 'vietnamese.json') {
            $machine = Read-Fixture $name
            $run = Invoke-Collector $name $machine @{}
            if ($null -eq $run) { continue }
            $errors = @($run.Doc.Errors | ForEach-Object { "$($_.Section): $($_.Message)" })
            Report ($errors.Count -eq 0) "$name`: no section failed ($($errors -join '; '))"
            foreach ($s in $Sections) { Report ($null -ne $run.Doc.$s) "$name`: $s is collected" }
            Test-Expectations $name $run.Doc $machine.Expect
            $repeated = @($run.Calls | Group-Object { $_.Key + '|' + $_.Filter } | Where-Object Count -gt 1 | ForEach-Object Name)
            Report ($repeated.Count -eq 0) "$name`: each class is queried once ($($repeated -join ', '))"
        }
    }
    'faults' {
        $baseline = (Invoke-Collector 'baseline' $Desktop @{}).Doc
        $noCurrentVersion = Read-Fixture 'desktop.json'
        $noCurrentVersion.Registry.Remove('hkey_local_machine\software\microsoft\windows nt\currentversion')
        $noUninstall = Read-Fixture 'desktop.json'
        $noUninstall.Registry.Remove('hkey_local_machine\software\microsoft\windows\currentversion\uninstall')
        $rows = @(
            @{ Label = 'class does not exist (Win32_Tpm)'; Faults = @{ 'root/cimv2/security/microsofttpm:win32_tpm' = @{ Kind = 'missing-class' } }; Failed = @('Tpm'); Null = @('Tpm') }
            @{ Label = 'namespace missing (Storage): disks from Win32_DiskDrive'; Faults = @{ 'root/microsoft/windows/storage:msft_physicaldisk' = @{ Kind = 'missing-namespace' } }; Failed = @('Disks'); Null = @() }
            @{ Label = 'access denied (Win32_EncryptableVolume)'; Faults = @{ 'root/cimv2/security/microsoftvolumeencryption:win32_encryptablevolume' = @{ Kind = 'access-denied' } }; Failed = @('BitLocker'); Null = @('BitLocker') }
            @{ Label = 'access denied (SecurityCenter2)'; Faults = @{ 'root/securitycenter2:antivirusproduct' = @{ Kind = 'access-denied' } }; Failed = @('Security'); Null = @() }
            @{ Label = 'query returns nothing (Win32_BIOS)'; Faults = @{ 'win32_bios' = @{ Kind = 'empty' } }; Failed = @('Bios', 'Identity'); Null = @('Bios') }
            @{ Label = 'query returns nothing (Win32_ComputerSystem)'; Faults = @{ 'win32_computersystem' = @{ Kind = 'empty' } }; Failed = @('Computer', 'Identity', 'Memory'); Null = @('Computer') }
            @{ Label = 'wrong type (Win32_PhysicalMemory.Capacity as text)'; Faults = @{ 'win32_physicalmemory' = @{ Kind = 'wrong-type'; Property = 'Capacity'; Value = '16 GB' } }; Failed = @('Memory'); Null = @() }
            @{ Label = 'wrong type (Win32_OperatingSystem.InstallDate as text)'; Faults = @{ 'win32_operatingsystem' = @{ Kind = 'wrong-type'; Property = 'InstallDate'; Value = 'last Tuesday' } }; Failed = @('OperatingSystem'); Null = @('OperatingSystem') }
            @{ Label = 'registry key missing (Windows NT\CurrentVersion)'; Machine = $noCurrentVersion; Faults = @{}; Failed = @('OperatingSystem'); Null = @() }
            @{ Label = 'registry key missing (machine uninstall key)'; Machine = $noUninstall; Faults = @{}; Failed = @('Software', 'Office'); Null = @('Software') }
        )
        foreach ($row in $rows) {
            $machine = if ($row.Machine) { $row.Machine } else { $Desktop }
            [void](Test-Fault $row.Label $row.Faults $row.Failed $row.Null $baseline $machine)
        }
    }
    'hang' {
        # The replacement waits out the time limit the script passes, then fails.
        $laptop = Read-Fixture 'laptop.json'
        $baseline = (Invoke-Collector 'laptop baseline' $laptop @{}).Doc
        $run = Test-Fault 'query hangs (Win32_Battery)' @{ 'win32_battery' = @{ Kind = 'hang' } } @('Battery') @('Battery') $baseline $laptop
        $limit = @($run.Calls | Where-Object Key -eq 'win32_battery')[0].Timeout
        Report ($limit -ge 1 -and $limit -le 20) "query hangs: Win32_Battery was given $limit s"
    }
    'budget' {
        # Every CIM query hangs: the script stops querying when its budget is spent.
        $budget = 12
        $run = Invoke-Collector 'every CIM query hangs' $Desktop @{ '*' = @{ Kind = 'hang' } } $budget
        if ($null -ne $run) {
            $registryOnly = @('Firmware', 'Software', 'Office')
            foreach ($s in $Sections) {
                if ($registryOnly -contains $s) { Report ($null -ne $run.Doc.$s) "every CIM query hangs: $s (registry only) is collected" }
            }
            $total = ($run.Calls | Measure-Object -Property Timeout -Sum).Sum
            Report ($total -le $budget - 5) "every CIM query hangs: the limits given add up to $total s, within $budget s less 5 s kept for writing"
        }
    }
    'bare' {
        # No replacement at all: on Linux every Windows command fails, as on a broken PC.
        Remove-Item -LiteralPath Function:\Get-CimInstance, Function:\Get-ItemProperty
        $machine = @{ ComputerName = 'BROKEN-PC'; Cim = @{}; Registry = @{} }
        $global:CimCalls = New-Object System.Collections.ArrayList
        # The output folder does not exist yet and its name holds wildcard and quote characters.
        $folder = "Lab's [1] " + [char]0x0110 + [char]0x1EE9 + 'c'
        $run = Invoke-Collector 'every Windows command fails' $machine @{} 90 $folder
        if ($null -ne $run) {
            $errors = Get-ErrorSections $run.Doc
            foreach ($s in $Sections) {
                Report ($null -eq $run.Doc.$s -and $errors -contains $s) "every Windows command fails: $s is null and listed under Errors"
            }
            Write-Host ('     collector run time with every Windows command failing: {0:0.00} s' -f $run.Seconds)
        }
    }
    default { throw "unknown group $Group" }
}

if ($script:Failures -gt 0) {
    Write-Host "$script:Failures check(s) failed"
    exit 1
}
exit 0
