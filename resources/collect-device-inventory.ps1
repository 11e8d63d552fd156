# Collects this PC's inventory into <COMPUTERNAME>-inventory.json for the inventory client.
<#
.SYNOPSIS
    Writes the device inventory of this Windows PC as one UTF-8 JSON file.

.DESCRIPTION
    Run by the inventory client through an elevated Windows PowerShell 5.1:
        powershell.exe -NoProfile -ExecutionPolicy Bypass -File collect-device-inventory.ps1 -OutputDir <folder> -NoUpload
    Everything is read through CIM and the uninstall registry keys. A section that
    fails is written as null and its error is listed under "Errors"; the other sections
    are still collected. The script never sends anything anywhere: the client posts
    the file itself, and -NoUpload is accepted so that this stays explicit.

.PARAMETER OutputDir
    The folder that receives <COMPUTERNAME>-inventory.json.

.PARAMETER NoUpload
    Nothing is uploaded, with or without this switch.
#>
[CmdletBinding()]
param(
    [Parameter(Mandatory = $true)]
    [string]$OutputDir,

    [switch]$NoUpload
)

$ErrorActionPreference = 'Stop'

# Windows PowerShell 5.1 gives arrays an extra Count member that ConvertTo-Json would
# otherwise write as {"value": [...], "Count": n}.
Remove-TypeData -TypeName System.Array -ErrorAction SilentlyContinue

$Invariant = [System.Globalization.CultureInfo]::InvariantCulture
$SectionErrors = New-Object System.Collections.ArrayList

function Format-IsoTime($Value) {
    if ($null -eq $Value) { return $null }
    return ([datetime]$Value).ToString("yyyy-MM-dd'T'HH:mm:sszzz", $Invariant)
}

function Get-Text($Value) {
    if ($null -eq $Value) { return $null }
    $text = ([string]$Value).Trim()
    if ($text -eq '') { return $null }
    return $text
}

function Get-Number($Value) {
    if ($null -eq $Value) { return $null }
    return [uint64]$Value
}

# WmiMonitorID keeps its texts as arrays of UInt16 character codes padded with zeros.
function Convert-CharCodes($Codes) {
    if ($null -eq $Codes) { return $null }
    $chars = @($Codes | Where-Object { $_ -ne 0 } | ForEach-Object { [char][int]$_ })
    return Get-Text (-join $chars)
}

# Registry install dates are written as yyyyMMdd; anything else is kept as it stands.
function Format-InstallDate($Value) {
    $text = Get-Text $Value
    if ($null -ne $text -and $text -match '^\d{8}$') {
        return '{0}-{1}-{2}' -f $text.Substring(0, 4), $text.Substring(4, 2), $text.Substring(6, 2)
    }
    return $text
}

$MediaTypes = @{ 0 = 'Unspecified'; 3 = 'HDD'; 4 = 'SSD'; 5 = 'SCM' }
$BusTypes = @{
    0 = 'Unknown'; 1 = 'SCSI'; 2 = 'ATAPI'; 3 = 'ATA'; 4 = '1394'; 5 = 'SSA'; 6 = 'Fibre Channel'
    7 = 'USB'; 8 = 'RAID'; 9 = 'iSCSI'; 10 = 'SAS'; 11 = 'SATA'; 12 = 'SD'; 13 = 'MMC'
    14 = 'Virtual'; 15 = 'File Backed Virtual'; 16 = 'Storage Spaces'; 17 = 'NVMe'
}

$Inventory = [ordered]@{
    CollectedAt     = Format-IsoTime (Get-Date)
    Collector       = [ordered]@{
        Name    = 'collect-device-inventory.ps1'
        Version = '1.0.0'
        Host    = 'Windows PowerShell ' + $PSVersionTable.PSVersion.ToString()
    }
    Computer        = $null
    Bios            = $null
    OperatingSystem = $null
    Processors      = $null
    Memory          = $null
    Disks           = $null
    Volumes         = $null
    NetworkAdapters = $null
    Graphics        = $null
    Monitors        = $null
    Software        = $null
    Errors          = @()
}

# Runs one section; its failure is recorded and the collection goes on.
function Invoke-Section([string]$Name, [scriptblock]$Body) {
    try {
        $Inventory[$Name] = & $Body
    } catch {
        $Inventory[$Name] = $null
        [void]$SectionErrors.Add([ordered]@{ Section = $Name; Message = $_.Exception.Message })
    }
}

Invoke-Section 'Computer' {
    $cs = Get-CimInstance -ClassName Win32_ComputerSystem | Select-Object -First 1
    [ordered]@{
        Name         = Get-Text $cs.Name
        Manufacturer = Get-Text $cs.Manufacturer
        Model        = Get-Text $cs.Model
        Domain       = Get-Text $cs.Domain
        UserName     = Get-Text $cs.UserName
    }
}

Invoke-Section 'Bios' {
    $bios = Get-CimInstance -ClassName Win32_BIOS | Select-Object -First 1
    [ordered]@{
        Manufacturer = Get-Text $bios.Manufacturer
        Version      = Get-Text $bios.SMBIOSBIOSVersion
        ReleaseDate  = Format-IsoTime $bios.ReleaseDate
        SerialNumber = Get-Text $bios.SerialNumber
    }
}

Invoke-Section 'OperatingSystem' {
    $os = Get-CimInstance -ClassName Win32_OperatingSystem | Select-Object -First 1
    [ordered]@{
        Caption        = Get-Text $os.Caption
        Version        = Get-Text $os.Version
        BuildNumber    = Get-Text $os.BuildNumber
        Architecture   = Get-Text $os.OSArchitecture
        InstallDate    = Format-IsoTime $os.InstallDate
        LastBootUpTime = Format-IsoTime $os.LastBootUpTime
    }
}

# The unary comma keeps a list of one element a list when the block returns it.
Invoke-Section 'Processors' {
    , @(Get-CimInstance -ClassName Win32_Processor | ForEach-Object {
            [ordered]@{
                Name              = Get-Text $_.Name
                Manufacturer      = Get-Text $_.Manufacturer
                Cores             = Get-Number $_.NumberOfCores
                LogicalProcessors = Get-Number $_.NumberOfLogicalProcessors
                MaxClockSpeedMHz  = Get-Number $_.MaxClockSpeed
            }
        })
}

Invoke-Section 'Memory' {
    $cs = Get-CimInstance -ClassName Win32_ComputerSystem | Select-Object -First 1
    $modules = @(Get-CimInstance -ClassName Win32_PhysicalMemory | ForEach-Object {
            [ordered]@{
                Slot          = Get-Text $_.DeviceLocator
                Manufacturer  = Get-Text $_.Manufacturer
                PartNumber    = Get-Text $_.PartNumber
                SerialNumber  = Get-Text $_.SerialNumber
                CapacityBytes = Get-Number $_.Capacity
                SpeedMHz      = Get-Number $_.Speed
            }
        })
    [ordered]@{
        TotalBytes = Get-Number $cs.TotalPhysicalMemory
        Modules    = $modules
    }
}

Invoke-Section 'Disks' {
    $physical = $null
    try {
        $physical = @(Get-CimInstance -Namespace 'root/Microsoft/Windows/Storage' -ClassName MSFT_PhysicalDisk)
    } catch {
        $physical = $null  # the Storage namespace is missing on some editions
    }
    if ($null -ne $physical) {
        , @($physical | ForEach-Object {
                $media = $MediaTypes[[int]$_.MediaType]
                $bus = $BusTypes[[int]$_.BusType]
                [ordered]@{
                    Name         = Get-Text $_.DeviceId
                    Model        = Get-Text $_.FriendlyName
                    SerialNumber = Get-Text $_.SerialNumber
                    MediaType    = $media
                    BusType      = $bus
                    SizeBytes    = Get-Number $_.Size
                }
            })
    } else {
        , @(Get-CimInstance -ClassName Win32_DiskDrive | ForEach-Object {
                [ordered]@{
                    Name         = Get-Text $_.DeviceID
                    Model        = Get-Text $_.Model
                    SerialNumber = Get-Text $_.SerialNumber
                    MediaType    = $null
                    BusType      = Get-Text $_.InterfaceType
                    SizeBytes    = Get-Number $_.Size
                }
            })
    }
}

Invoke-Section 'Volumes' {
    , @(Get-CimInstance -ClassName Win32_LogicalDisk -Filter 'DriveType = 3' | ForEach-Object {
            [ordered]@{
                Name       = Get-Text $_.DeviceID
                Label      = Get-Text $_.VolumeName
                FileSystem = Get-Text $_.FileSystem
                SizeBytes  = Get-Number $_.Size
                FreeBytes  = Get-Number $_.FreeSpace
            }
        })
}

Invoke-Section 'NetworkAdapters' {
    $adapters = @{}
    foreach ($a in @(Get-CimInstance -ClassName Win32_NetworkAdapter)) { $adapters[[int]$a.Index] = $a }
    , @(Get-CimInstance -ClassName Win32_NetworkAdapterConfiguration -Filter 'IPEnabled = TRUE' | ForEach-Object {
            $adapter = $adapters[[int]$_.Index]
            $name = $null
            if ($null -ne $adapter) { $name = Get-Text $adapter.NetConnectionID }
            if ($null -eq $name) { $name = Get-Text $_.Description }
            [ordered]@{
                Name        = $name
                Description = Get-Text $_.Description
                MACAddress  = Get-Text $_.MACAddress
                IPAddresses = @($_.IPAddress | Where-Object { $_ } | ForEach-Object { [string]$_ })
            }
        })
}

Invoke-Section 'Graphics' {
    , @(Get-CimInstance -ClassName Win32_VideoController | ForEach-Object {
            [ordered]@{
                Name            = Get-Text $_.Name
                DriverVersion   = Get-Text $_.DriverVersion
                VideoProcessor  = Get-Text $_.VideoProcessor
                AdapterRAMBytes = Get-Number $_.AdapterRAM
            }
        })
}

Invoke-Section 'Monitors' {
    , @(Get-CimInstance -Namespace 'root/wmi' -ClassName WmiMonitorID | ForEach-Object {
            [ordered]@{
                Manufacturer = Convert-CharCodes $_.ManufacturerName
                Model        = Convert-CharCodes $_.UserFriendlyName
                SerialNumber = Convert-CharCodes $_.SerialNumberID
            }
        })
}

# Machine-wide programs (64-bit and 32-bit views) and those of every loaded user profile.
Invoke-Section 'Software' {
    $keys = @(
        'Registry::HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*',
        'Registry::HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*',
        'Registry::HKEY_USERS\*\Software\Microsoft\Windows\CurrentVersion\Uninstall\*'
    )
    $seen = New-Object 'System.Collections.Generic.HashSet[string]'
    $programs = New-Object System.Collections.ArrayList
    foreach ($key in $keys) {
        foreach ($entry in @(Get-ItemProperty -Path $key -ErrorAction SilentlyContinue)) {
            $name = Get-Text $entry.DisplayName
            if ($null -eq $name) { continue }
            if ($entry.SystemComponent -eq 1 -or $null -ne $entry.ParentKeyName) { continue }
            $version = Get-Text $entry.DisplayVersion
            if (-not $seen.Add("$name|$version")) { continue }
            [void]$programs.Add([ordered]@{
                    Name        = $name
                    Version     = $version
                    Publisher   = Get-Text $entry.Publisher
                    InstallDate = Format-InstallDate $entry.InstallDate
                })
        }
    }
    , @($programs | Sort-Object -Property { $_.Name })
}

$Inventory['Errors'] = $SectionErrors.ToArray()

try {
    if (-not (Test-Path -LiteralPath $OutputDir -PathType Container)) {
        [void](New-Item -ItemType Directory -Path $OutputDir -Force)
    }
    $name = $env:COMPUTERNAME
    if ([string]::IsNullOrWhiteSpace($name)) { $name = 'PC' }
    $target = Join-Path -Path $OutputDir -ChildPath ($name + '-inventory.json')
    $partial = $target + '.partial'
    $json = ConvertTo-Json -InputObject $Inventory -Depth 8
    # Written under another name first, so that no reader sees half a document.
    [System.IO.File]::WriteAllText($partial, $json, (New-Object System.Text.UTF8Encoding($false)))
    Move-Item -LiteralPath $partial -Destination $target -Force
} catch {
    [Console]::Error.WriteLine('Could not write the inventory: ' + $_.Exception.Message)
    exit 1
}
exit 0
