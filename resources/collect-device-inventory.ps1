# Collects this PC's inventory into <COMPUTERNAME>-inventory.json for the inventory client.
<#
.SYNOPSIS
    Writes the device inventory of this Windows PC as one UTF-8 JSON file.

.DESCRIPTION
    Run by the inventory client through an elevated Windows PowerShell 5.1:
        powershell.exe -NoProfile -ExecutionPolicy Bypass -File collect-device-inventory.ps1 -OutputDir <folder> -NoUpload
    Everything is read through CIM and the registry. Each section is collected on its own:
    one that fails is written as null and its error is listed under "Errors"; a section of
    which only a part failed keeps what it read and lists the failed part. Every CIM query
    carries its own time limit, and none may run past the time budget of the whole script,
    which stays well inside the 240 seconds the client waits. The file is written by the
    script itself as UTF-8, never through the console. resources/inventory-format.md
    describes every member.

    The script never sends anything anywhere: the client posts the file itself, and
    -NoUpload is accepted so that this stays explicit. It never queries Win32_Product
    (slow, and it starts repairs of installed programs) nor any domain controller.

.PARAMETER OutputDir
    The folder that receives <COMPUTERNAME>-inventory.json.

.PARAMETER NoUpload
    Nothing is uploaded, with or without this switch.

.PARAMETER TimeBudgetSec
    Seconds the whole collection may take, writing the file included (default 90).
#>
[CmdletBinding()]
param(
    [Parameter(Mandatory = $true)]
    [string]$OutputDir,

    [switch]$NoUpload,

    [ValidateRange(10, 200)]
    [int]$TimeBudgetSec = 90
)

$ErrorActionPreference = 'Stop'

# Windows PowerShell 5.1 gives arrays an extra Count member that ConvertTo-Json would
# otherwise write as {"value": [...], "Count": n}.
Remove-TypeData -TypeName System.Array -ErrorAction SilentlyContinue

$Clock = [System.Diagnostics.Stopwatch]::StartNew()
$Invariant = [System.Globalization.CultureInfo]::InvariantCulture
$CollectorVersion = '2.0.0'

# Seconds kept back from the budget for writing the file.
$WriteReserveSec = 5
# Time limit of a CIM query in seconds, and of the classes known to be slow: the first
# query may wait for the WMI service to start, and the licensing, storage and update
# providers take long on a slow disk.
$QueryLimitSec = 10
$SlowQueryLimitSec = @{
    Win32_ComputerSystemProduct = 20
    Win32_ComputerSystem        = 20
    MSFT_PhysicalDisk           = 20
    Win32_QuickFixEngineering   = 20
    SoftwareLicensingProduct    = 30
}

$SectionErrors = New-Object System.Collections.ArrayList
$CimResults = @{}
$SectionNotes = New-Object System.Collections.ArrayList

# ---- Values --------------------------------------------------------------------------------

function Format-IsoTime($Value) {
    if ($null -eq $Value) { return $null }
    return ([datetime]$Value).ToString("yyyy-MM-dd'T'HH:mm:sszzz", $Invariant)
}

function Format-IsoDate($Value) {
    if ($null -eq $Value) { return $null }
    return ([datetime]$Value).ToString('yyyy-MM-dd', $Invariant)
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

function Get-Flag($Value) {
    if ($null -eq $Value) { return $null }
    return [bool]$Value
}

# A list of numbers that stays a list when it has one element; null when there is none.
function Get-NumberList($Values) {
    if ($null -eq $Values) { return $null }
    $list = @($Values | ForEach-Object { [uint64]$_ })
    if ($list.Count -eq 0) { return $null }
    return , $list
}

function Get-TextList($Values) {
    if ($null -eq $Values) { return , @() }
    return , @($Values | ForEach-Object { Get-Text $_ } | Where-Object { $null -ne $_ })
}

# The name of a coded value, or the code itself as text when the table does not know it.
function Get-CodeName($Table, $Code) {
    if ($null -eq $Code) { return $null }
    # The tables' small keys are Int32 and the large ones Int64; a key must match in type.
    $number = [int64]$Code
    if ($number -ge [int]::MinValue -and $number -le [int]::MaxValue) { $name = $Table[[int]$number] } else { $name = $Table[$number] }
    if ($null -eq $name) { return [string]$Code }
    return $name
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

# Values that firmware vendors leave in place of a real one; compared trimmed, in any case.
$Placeholders = @(
    'To be filled by O.E.M.', 'Default string', 'System Serial Number', 'System Product Name',
    'System manufacturer', 'None', 'Not Specified', 'Not Applicable', 'N/A', '0', '00000000',
    '123456789', '00000000-0000-0000-0000-000000000000', 'FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF'
)

function Test-Placeholder($Value) {
    $text = Get-Text $Value
    if ($null -eq $text) { return $true }
    if ($Placeholders -contains $text) { return $true }
    return $text -match '^[0\s]+$'
}

# Sets <Name> to the trimmed value, or null for a placeholder, and <Name>Raw to the value as read.
function Set-Identifier($Target, [string]$Name, $Value) {
    $Target[$Name] = $null
    if (-not (Test-Placeholder $Value)) { $Target[$Name] = Get-Text $Value }
    $Target[$Name + 'Raw'] = $null
    if ($null -ne $Value) { $Target[$Name + 'Raw'] = [string]$Value }
}

# ---- Reading CIM and the registry -----------------------------------------------------------

function Get-SecondsLeft {
    return [int][Math]::Floor($TimeBudgetSec - $WriteReserveSec - $Clock.Elapsed.TotalSeconds)
}

# All instances of a class, through one query with its own time limit that never runs past
# the budget. Results and failures are kept, so that a class read by several sections costs
# its time once. A failure is thrown as "<class>: <message>".
function Get-Cim {
    param(
        [string]$ClassName,
        [string]$Namespace = 'root/cimv2',
        [string]$Filter = ''
    )
    $key = $Namespace + '|' + $ClassName + '|' + $Filter
    if (-not $CimResults.ContainsKey($key)) {
        $left = Get-SecondsLeft
        if ($left -lt 1) {
            $CimResults[$key] = @{ Failed = $true; Message = "${ClassName}: not queried, the time budget of $TimeBudgetSec s is spent" }
        } else {
            $limit = $SlowQueryLimitSec[$ClassName]
            if ($null -eq $limit) { $limit = $QueryLimitSec }
            $query = @{
                ClassName           = $ClassName
                Namespace           = $Namespace
                OperationTimeoutSec = [Math]::Min($limit, $left)
                ErrorAction         = 'Stop'
            }
            if ($Filter -ne '') { $query['Filter'] = $Filter }
            try {
                $CimResults[$key] = @{ Failed = $false; Items = @(Get-CimInstance @query) }
            } catch {
                $CimResults[$key] = @{ Failed = $true; Message = "${ClassName}: " + $_.Exception.Message }
            }
        }
    }
    $result = $CimResults[$key]
    if ($result.Failed) { throw $result.Message }
    return $result.Items
}

# The first instance of a class that always has one.
function Get-CimFirst {
    param([string]$ClassName, [string]$Namespace = 'root/cimv2')
    $items = @(Get-Cim -ClassName $ClassName -Namespace $Namespace)
    if ($items.Count -eq 0) { throw "${ClassName}: no instance" }
    return $items[0]
}

# A part of a section: its failure is noted for the section, which keeps the rest.
# The comma hands a list back as it is, even with one element or none.
function Get-Part([scriptblock]$Read) {
    try {
        return , (& $Read)
    } catch {
        [void]$SectionNotes.Add($_.Exception.Message)
        return $null
    }
}

# The values of one registry key; fails when the key is missing.
function Get-RegistryKey([string]$Path) {
    return Get-ItemProperty -LiteralPath ('Registry::' + $Path) -ErrorAction Stop
}

# The values of each subkey of a key that must exist; unreadable subkeys are passed over.
function Get-RegistrySubkeys([string]$Path) {
    [void](Get-RegistryKey $Path)
    return @(Get-ItemProperty -Path ('Registry::' + $Path + '\*') -ErrorAction SilentlyContinue)
}

# ---- Sections ---------------------------------------------------------------------------------

$Inventory = [ordered]@{
    CollectedAt     = Format-IsoTime (Get-Date)
    Collector       = [ordered]@{
        Name           = 'collect-device-inventory.ps1'
        Version        = $CollectorVersion
        Host           = $null
        TimeBudgetSec  = $TimeBudgetSec
        ElapsedSeconds = $null
    }
    Identity        = $null
    Computer        = $null
    Bios            = $null
    Firmware        = $null
    OperatingSystem = $null
    Activation      = $null
    Processors      = $null
    Memory          = $null
    Disks           = $null
    Volumes         = $null
    BitLocker       = $null
    Tpm             = $null
    NetworkAdapters = $null
    Graphics        = $null
    Monitors        = $null
    Battery         = $null
    Software        = $null
    Office          = $null
    Updates         = $null
    Security        = $null
    Errors          = @()
}
$Inventory.Collector.Host = 'Windows PowerShell ' + $PSVersionTable.PSVersion.ToString()
if ($PSVersionTable.PSEdition -eq 'Core') {
    $Inventory.Collector.Host = 'PowerShell ' + $PSVersionTable.PSVersion.ToString()
}

# Runs one section: its failure leaves it null, and every failure met is listed under Errors.
function Invoke-Section([string]$Name, [scriptblock]$Body) {
    $SectionNotes.Clear()
    try {
        $Inventory[$Name] = & $Body
    } catch {
        $Inventory[$Name] = $null
        [void]$SectionNotes.Add($_.Exception.Message)
    }
    foreach ($note in $SectionNotes) {
        [void]$SectionErrors.Add([ordered]@{ Section = $Name; Message = [string]$note })
    }
}

# What tells this machine apart from the others; null only when none of its sources answered.
Invoke-Section 'Identity' {
    $product = Get-Part { Get-CimFirst Win32_ComputerSystemProduct }
    $cs = Get-Part { Get-CimFirst Win32_ComputerSystem }
    $bios = Get-Part { Get-CimFirst Win32_BIOS }
    $enclosure = Get-Part { Get-CimFirst Win32_SystemEnclosure }
    $board = Get-Part { Get-CimFirst Win32_BaseBoard }
    if ($SectionNotes.Count -eq 5) { throw 'none of the identifying classes could be read' }

    $id = [ordered]@{}
    Set-Identifier $id 'SmbiosUuid' $product.UUID
    Set-Identifier $id 'Manufacturer' $cs.Manufacturer
    Set-Identifier $id 'Model' $cs.Model
    if (-not (Test-Placeholder $bios.SerialNumber) -or (Test-Placeholder $enclosure.SerialNumber)) {
        Set-Identifier $id 'SerialNumber' $bios.SerialNumber
    } else {
        Set-Identifier $id 'SerialNumber' $enclosure.SerialNumber
    }
    Set-Identifier $id 'BiosSerial' $bios.SerialNumber
    Set-Identifier $id 'EnclosureSerial' $enclosure.SerialNumber
    Set-Identifier $id 'AssetTag' $enclosure.SMBIOSAssetTag
    $id['ChassisTypes'] = Get-NumberList $enclosure.ChassisTypes
    $id['BoardManufacturer'] = Get-Text $board.Manufacturer
    $id['BoardProduct'] = Get-Text $board.Product
    Set-Identifier $id 'BoardSerial' $board.SerialNumber
    $id['ComputerName'] = Get-Text $cs.Name
    if ($null -eq $id['ComputerName']) { $id['ComputerName'] = Get-Text $env:COMPUTERNAME }
    $id['Domain'] = Get-Text $cs.Domain
    $id
}

$PcSystemTypes = @{ 0 = 'Unspecified'; 1 = 'Desktop'; 2 = 'Mobile'; 3 = 'Workstation'; 4 = 'Enterprise Server'
    5 = 'SOHO Server'; 6 = 'Appliance PC'; 7 = 'Performance Server'; 8 = 'Slate'; 9 = 'Maximum' }

Invoke-Section 'Computer' {
    $cs = Get-CimFirst Win32_ComputerSystem
    [ordered]@{
        Name         = Get-Text $cs.Name
        Manufacturer = Get-Text $cs.Manufacturer
        Model        = Get-Text $cs.Model
        Domain       = Get-Text $cs.Domain
        UserName     = Get-Text $cs.UserName
        PartOfDomain = Get-Flag $cs.PartOfDomain
        SystemType   = Get-CodeName $PcSystemTypes $cs.PCSystemType
    }
}

Invoke-Section 'Bios' {
    $bios = Get-CimFirst Win32_BIOS
    [ordered]@{
        Manufacturer  = Get-Text $bios.Manufacturer
        Version       = Get-Text $bios.SMBIOSBIOSVersion
        ReleaseDate   = Format-IsoTime $bios.ReleaseDate
        SerialNumber  = Get-Text $bios.SerialNumber
        SmbiosVersion = Get-Text ('{0}.{1}' -f $bios.SMBIOSMajorVersion, $bios.SMBIOSMinorVersion).Trim('.')
    }
}

# PEFirmwareType is 1 on a legacy BIOS and 2 on UEFI; Secure Boot exists only on UEFI.
Invoke-Section 'Firmware' {
    $control = Get-RegistryKey 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control'
    $type = $null
    if ($control.PEFirmwareType -eq 2) { $type = 'UEFI' } elseif ($control.PEFirmwareType -eq 1) { $type = 'BIOS' }
    elseif ($env:firmware_type -eq 'UEFI') { $type = 'UEFI' } elseif ($env:firmware_type -eq 'Legacy') { $type = 'BIOS' }
    $secureBoot = $null
    if ($type -eq 'BIOS') { $secureBoot = $false }
    if ($type -eq 'UEFI') {
        $state = Get-Part { Get-RegistryKey 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\SecureBoot\State' }
        if ($null -ne $state) { $secureBoot = ([int]$state.UEFISecureBootEnabled -eq 1) }
    }
    [ordered]@{
        Type              = $type
        SecureBootEnabled = $secureBoot
    }
}

$ProductTypes = @{ 1 = 'Workstation'; 2 = 'Domain Controller'; 3 = 'Server' }

Invoke-Section 'OperatingSystem' {
    $os = Get-CimFirst Win32_OperatingSystem
    $current = Get-Part { Get-RegistryKey 'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion' }
    $displayVersion = Get-Text $current.DisplayVersion
    if ($null -eq $displayVersion) { $displayVersion = Get-Text $current.ReleaseId }
    [ordered]@{
        Caption             = Get-Text $os.Caption
        Edition             = Get-Text $current.EditionID
        Version             = Get-Text $os.Version
        DisplayVersion      = $displayVersion
        BuildNumber         = Get-Text $os.BuildNumber
        UpdateBuildRevision = Get-Number $current.UBR
        Architecture        = Get-Text $os.OSArchitecture
        ProductType         = Get-CodeName $ProductTypes $os.ProductType
        InstallDate         = Format-IsoTime $os.InstallDate
        LastBootUpTime      = Format-IsoTime $os.LastBootUpTime
    }
}

$LicenseStatuses = @{ 0 = 'Unlicensed'; 1 = 'Licensed'; 2 = 'OOBGrace'; 3 = 'OOTGrace'; 4 = 'NonGenuineGrace'
    5 = 'Notification'; 6 = 'ExtendedGrace' }
$WindowsApplicationId = '55c92734-d682-4d71-983e-d6ec3f16059f'

Invoke-Section 'Activation' {
    $products = @(Get-Cim SoftwareLicensingProduct `
            -Filter "ApplicationID = '$WindowsApplicationId' AND PartialProductKey IS NOT NULL")
    if ($products.Count -eq 0) {
        return [ordered]@{ Status = 'NoProductKey'; Licensed = $false; Channel = $null; ProductName = $null; PartialProductKey = $null }
    }
    $chosen = @($products | Where-Object { $_.LicenseStatus -eq 1 }) + $products | Select-Object -First 1
    # ProductKeyChannel exists from Windows 8 on; the description names the channel too.
    $channel = Get-Text $chosen.ProductKeyChannel
    if ($null -eq $channel -and [string]$chosen.Description -match ',\s*(\S+)\s+channel') { $channel = $Matches[1] }
    [ordered]@{
        Status            = Get-CodeName $LicenseStatuses $chosen.LicenseStatus
        Licensed          = ([int64]$chosen.LicenseStatus -eq 1)
        Channel           = $channel
        ProductName       = Get-Text $chosen.Name
        PartialProductKey = Get-Text $chosen.PartialProductKey
    }
}

# The unary comma keeps a list of one element a list when the block returns it.
Invoke-Section 'Processors' {
    , @(Get-Cim Win32_Processor | ForEach-Object {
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
    $cs = Get-Part { Get-CimFirst Win32_ComputerSystem }
    $arrays = Get-Part { Get-Cim Win32_PhysicalMemoryArray }
    $modules = Get-Part {
        , @(Get-Cim Win32_PhysicalMemory | ForEach-Object {
                [ordered]@{
                    Slot               = Get-Text $_.DeviceLocator
                    Bank               = Get-Text $_.BankLabel
                    Manufacturer       = Get-Text $_.Manufacturer
                    PartNumber         = Get-Text $_.PartNumber
                    SerialNumber       = Get-Text $_.SerialNumber
                    CapacityBytes      = Get-Number $_.Capacity
                    SpeedMHz           = Get-Number $_.Speed
                    ConfiguredSpeedMHz = Get-Number $_.ConfiguredClockSpeed
                    SmbiosMemoryType   = Get-Number $_.SMBIOSMemoryType
                }
            })
    }
    if ($SectionNotes.Count -eq 3) { throw 'none of the memory classes could be read' }
    $slots = $null
    $maxBytes = $null
    if ($null -ne $arrays) {
        $slots = [uint64]0
        $maxKb = [uint64]0
        foreach ($a in @($arrays)) {
            $slots += [uint64]$a.MemoryDevices
            $maxKb += [uint64]$a.MaxCapacityEx
        }
        if ($maxKb -gt 0) { $maxBytes = $maxKb * 1024 }
    }
    [ordered]@{
        TotalBytes       = Get-Number $cs.TotalPhysicalMemory
        SlotCount        = $slots
        MaxCapacityBytes = $maxBytes
        Modules          = $modules
    }
}

$MediaTypes = @{ 0 = 'Unspecified'; 3 = 'HDD'; 4 = 'SSD'; 5 = 'SCM' }
$BusTypes = @{
    0 = 'Unknown'; 1 = 'SCSI'; 2 = 'ATAPI'; 3 = 'ATA'; 4 = '1394'; 5 = 'SSA'; 6 = 'Fibre Channel'
    7 = 'USB'; 8 = 'RAID'; 9 = 'iSCSI'; 10 = 'SAS'; 11 = 'SATA'; 12 = 'SD'; 13 = 'MMC'
    14 = 'Virtual'; 15 = 'File Backed Virtual'; 16 = 'Storage Spaces'; 17 = 'NVMe'
}
$HealthStatuses = @{ 0 = 'Healthy'; 1 = 'Warning'; 2 = 'Unhealthy'; 5 = 'Unknown' }
$OperationalStatuses = @{
    0 = 'Unknown'; 1 = 'Other'; 2 = 'OK'; 3 = 'Degraded'; 4 = 'Stressed'; 5 = 'Predictive Failure'
    6 = 'Error'; 7 = 'Non-Recoverable Error'; 8 = 'Starting'; 9 = 'Stopping'; 10 = 'Stopped'
    11 = 'In Service'; 12 = 'No Contact'; 13 = 'Lost Communication'; 14 = 'Aborted'; 15 = 'Dormant'
    16 = 'Supporting Entity in Error'; 17 = 'Completed'; 18 = 'Power Mode'
    53264 = 'Online'; 53265 = 'Not Ready'; 53266 = 'No Media'; 53267 = 'Offline'; 53268 = 'Failed'
}

# MSFT_PhysicalDisk knows media type and health; Win32_DiskDrive stands in where the Storage
# namespace is missing or empty.
Invoke-Section 'Disks' {
    $physical = Get-Part { , @(Get-Cim MSFT_PhysicalDisk -Namespace 'root/Microsoft/Windows/Storage') }
    if ($null -ne $physical -and $physical.Count -gt 0) {
        , @($physical | ForEach-Object {
                $disk = $_
                [ordered]@{
                    Name              = Get-Text $disk.DeviceId
                    Model             = Get-Text $disk.FriendlyName
                    SerialNumber      = Get-Text $disk.SerialNumber
                    MediaType         = Get-CodeName $MediaTypes $disk.MediaType
                    BusType           = Get-CodeName $BusTypes $disk.BusType
                    SizeBytes         = Get-Number $disk.Size
                    HealthStatus      = Get-CodeName $HealthStatuses $disk.HealthStatus
                    OperationalStatus = Get-TextList @($disk.OperationalStatus | ForEach-Object { Get-CodeName $OperationalStatuses $_ })
                    Source            = 'MSFT_PhysicalDisk'
                }
            })
    } else {
        , @(Get-Cim Win32_DiskDrive | ForEach-Object {
                [ordered]@{
                    Name              = Get-Text $_.DeviceID
                    Model             = Get-Text $_.Model
                    SerialNumber      = Get-Text $_.SerialNumber
                    MediaType         = $null
                    BusType           = Get-Text $_.InterfaceType
                    SizeBytes         = Get-Number $_.Size
                    HealthStatus      = Get-Text $_.Status
                    OperationalStatus = Get-TextList $_.Status
                    Source            = 'Win32_DiskDrive'
                }
            })
    }
}

Invoke-Section 'Volumes' {
    , @(Get-Cim Win32_LogicalDisk -Filter 'DriveType = 3' | ForEach-Object {
            [ordered]@{
                Name       = Get-Text $_.DeviceID
                Label      = Get-Text $_.VolumeName
                FileSystem = Get-Text $_.FileSystem
                SizeBytes  = Get-Number $_.Size
                FreeBytes  = Get-Number $_.FreeSpace
            }
        })
}

$VolumeTypes = @{ 0 = 'OperatingSystem'; 1 = 'FixedData'; 2 = 'Removable' }
$ProtectionStatuses = @{ 0 = 'Off'; 1 = 'On'; 2 = 'Unknown' }
$ConversionStatuses = @{ 0 = 'FullyDecrypted'; 1 = 'FullyEncrypted'; 2 = 'EncryptionInProgress'
    3 = 'DecryptionInProgress'; 4 = 'EncryptionPaused'; 5 = 'DecryptionPaused' }

Invoke-Section 'BitLocker' {
    , @(Get-Cim Win32_EncryptableVolume -Namespace 'root/CIMV2/Security/MicrosoftVolumeEncryption' | ForEach-Object {
            [ordered]@{
                DriveLetter      = Get-Text $_.DriveLetter
                VolumeType       = Get-CodeName $VolumeTypes $_.VolumeType
                ProtectionStatus = Get-CodeName $ProtectionStatuses $_.ProtectionStatus
                ConversionStatus = Get-CodeName $ConversionStatuses $_.ConversionStatus
                EncryptionMethod = Get-Number $_.EncryptionMethod
            }
        })
}

# No instance of Win32_Tpm means no TPM.
Invoke-Section 'Tpm' {
    $tpm = @(Get-Cim Win32_Tpm -Namespace 'root/CIMV2/Security/MicrosoftTpm') | Select-Object -First 1
    if ($null -eq $tpm) {
        return [ordered]@{ Present = $false; Version = $null; VersionDetail = $null; Manufacturer = $null
            ManufacturerVersion = $null; Enabled = $null; Activated = $null; Owned = $null }
    }
    # Windows reports the TPM's version, revision and level as one text: "2.0, 0, 1.38".
    $versionDetail = Get-Text $tpm.SpecVersion
    $version = $null
    if ($null -ne $versionDetail) { $version = Get-Text ($versionDetail -split ',')[0] }
    [ordered]@{
        Present             = $true
        Version             = $version
        VersionDetail       = $versionDetail
        Manufacturer        = Get-Text $tpm.ManufacturerIdTxt
        ManufacturerVersion = Get-Text $tpm.ManufacturerVersion
        Enabled             = Get-Flag $tpm.IsEnabled_InitialValue
        Activated           = Get-Flag $tpm.IsActivated_InitialValue
        Owned               = Get-Flag $tpm.IsOwned_InitialValue
    }
}

# Every adapter with IP enabled, and the physical ones without (a cable out, Wi-Fi off).
Invoke-Section 'NetworkAdapters' {
    $configs = @(Get-Cim Win32_NetworkAdapterConfiguration)
    $adapters = Get-Part { , @(Get-Cim Win32_NetworkAdapter) }
    $byIndex = @{}
    foreach ($a in @($adapters)) { if ($null -ne $a) { $byIndex[[int64]$a.Index] = $a } }
    $list = New-Object System.Collections.ArrayList
    foreach ($config in $configs) {
        $adapter = $byIndex[[int64]$config.Index]
        $physical = $null
        if ($null -ne $adapter) { $physical = Get-Flag $adapter.PhysicalAdapter }
        if (-not $config.IPEnabled -and $physical -ne $true) { continue }
        $name = $null
        if ($null -ne $adapter) { $name = Get-Text $adapter.NetConnectionID }
        if ($null -eq $name) { $name = Get-Text $config.Description }
        [void]$list.Add([ordered]@{
                Name        = $name
                Description = Get-Text $config.Description
                MACAddress  = Get-Text $config.MACAddress
                IPAddresses = Get-TextList $config.IPAddress
                Physical    = $physical
                IPEnabled   = Get-Flag $config.IPEnabled
                Subnets     = Get-TextList $config.IPSubnet
                Gateways    = Get-TextList $config.DefaultIPGateway
                DnsServers  = Get-TextList $config.DNSServerSearchOrder
                DhcpEnabled = Get-Flag $config.DHCPEnabled
                DhcpServer  = Get-Text $config.DHCPServer
            })
    }
    , $list.ToArray()
}

# AdapterRAM is 32 bits wide and stops at 4 GB; the display driver's registry key has the size.
$DisplayClassKey = 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}'

function Get-DriverMemory($Drivers, $Controller) {
    foreach ($driver in @($Drivers)) {
        if ($null -eq $driver) { continue }
        $matching = Get-Text $driver.MatchingDeviceId
        $pnp = Get-Text $Controller.PNPDeviceID
        $sameDevice = $null -ne $matching -and $null -ne $pnp -and
            $pnp.StartsWith($matching, [System.StringComparison]::OrdinalIgnoreCase)
        if (-not $sameDevice -and (Get-Text $driver.DriverDesc) -ne (Get-Text $Controller.Name)) { continue }
        $size = $driver.'HardwareInformation.qwMemorySize'
        if ($null -eq $size) { $size = $driver.'HardwareInformation.MemorySize' }
        if ($size -is [byte[]]) {
            if ($size.Length -ge 8) { return [System.BitConverter]::ToUInt64($size, 0) }
            if ($size.Length -ge 4) { return [uint64][System.BitConverter]::ToUInt32($size, 0) }
            return $null
        }
        if ($null -ne $size) { return [uint64]$size }
    }
    return $null
}

Invoke-Section 'Graphics' {
    $controllers = @(Get-Cim Win32_VideoController)
    $drivers = Get-Part { , (Get-RegistrySubkeys $DisplayClassKey) }
    , @($controllers | ForEach-Object {
            $memory = Get-DriverMemory $drivers $_
            if ($null -eq $memory) { $memory = Get-Number $_.AdapterRAM }
            [ordered]@{
                Name                 = Get-Text $_.Name
                DriverVersion        = Get-Text $_.DriverVersion
                VideoProcessor       = Get-Text $_.VideoProcessor
                AdapterRAMBytes      = Get-Number $_.AdapterRAM
                MemoryBytes          = $memory
                HorizontalResolution = Get-Number $_.CurrentHorizontalResolution
                VerticalResolution   = Get-Number $_.CurrentVerticalResolution
            }
        })
}

# D3DKMDT_VIDEO_OUTPUT_TECHNOLOGY, as WmiMonitorConnectionParams reports it (an unsigned value).
$OutputTechnologies = @{
    4294967294 = 'Uninitialized'; 4294967295 = 'Other'; 0 = 'VGA'; 1 = 'S-Video'; 2 = 'Composite'
    3 = 'Component'; 4 = 'DVI'; 5 = 'HDMI'; 6 = 'LVDS'; 8 = 'D-Japan'; 9 = 'SDI'
    10 = 'DisplayPort'; 11 = 'Embedded DisplayPort'; 12 = 'UDI'; 13 = 'Embedded UDI'
    14 = 'SDTV dongle'; 15 = 'Miracast'; 16 = 'Indirect wired'; 2147483648 = 'Internal'
}

Invoke-Section 'Monitors' {
    $ids = @(Get-Cim WmiMonitorID -Namespace 'root/wmi')
    $links = @{}
    $connections = Get-Part { , @(Get-Cim WmiMonitorConnectionParams -Namespace 'root/wmi') }
    foreach ($c in @($connections)) { if ($null -ne $c) { $links[[string]$c.InstanceName] = $c } }
    , @($ids | ForEach-Object {
            $link = $links[[string]$_.InstanceName]
            $connection = $null
            if ($null -ne $link) { $connection = Get-CodeName $OutputTechnologies ([uint32]$link.VideoOutputTechnology) }
            $year = Get-Number $_.YearOfManufacture
            if ($year -eq 0) { $year = $null }
            [ordered]@{
                Manufacturer = Convert-CharCodes $_.ManufacturerName
                Model        = Convert-CharCodes $_.UserFriendlyName
                SerialNumber = Convert-CharCodes $_.SerialNumberID
                ProductCode  = Convert-CharCodes $_.ProductCodeID
                Year         = $year
                Connection   = $connection
                Active       = Get-Flag $_.Active
            }
        })
}

# Capacities in mWh from the battery driver (root/wmi); Win32_Battery rarely has them.
Invoke-Section 'Battery' {
    $batteries = @(Get-Cim Win32_Battery)
    if ($batteries.Count -eq 0) { return , @() }
    $design = Get-Part { , @(Get-Cim BatteryStaticData -Namespace 'root/wmi') }
    $full = Get-Part { , @(Get-Cim BatteryFullChargedCapacity -Namespace 'root/wmi') }
    $list = New-Object System.Collections.ArrayList
    for ($i = 0; $i -lt $batteries.Count; $i++) {
        $designed = $null
        $charged = $null
        if ($null -ne $design -and $i -lt $design.Count) { $designed = Get-Number $design[$i].DesignedCapacity }
        if ($null -ne $full -and $i -lt $full.Count) { $charged = Get-Number $full[$i].FullChargedCapacity }
        $health = $null
        if ($designed -gt 0 -and $null -ne $charged) { $health = [Math]::Round(100.0 * $charged / $designed, 1) }
        [void]$list.Add([ordered]@{
                Name                  = Get-Text $batteries[$i].Name
                DeviceId              = Get-Text $batteries[$i].DeviceID
                Chemistry             = Get-Number $batteries[$i].Chemistry
                ChargePercent         = Get-Number $batteries[$i].EstimatedChargeRemaining
                DesignCapacityMWh     = $designed
                FullChargeCapacityMWh = $charged
                HealthPercent         = $health
            })
    }
    , $list.ToArray()
}

# Machine-wide programs (64-bit and 32-bit views) and those of every loaded user profile.
$UninstallKeys = @(
    'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall',
    'HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall',
    'HKEY_USERS\*\Software\Microsoft\Windows\CurrentVersion\Uninstall'
)

$Programs = $null

# The programs of the uninstall keys, without components, updates and duplicates; read once
# for the sections that need them. The 32-bit view and the user hives may be missing.
function Get-Programs {
    if ($null -ne $script:Programs) { return , $script:Programs }
    $entries = @(Get-RegistrySubkeys $UninstallKeys[0])
    $wow = Get-Part { Get-RegistrySubkeys $UninstallKeys[1] }
    if ($null -ne $wow) { $entries += $wow }
    $entries += @(Get-ItemProperty -Path ('Registry::' + $UninstallKeys[2] + '\*') -ErrorAction SilentlyContinue)
    $seen = New-Object 'System.Collections.Generic.HashSet[string]'
    $programs = New-Object System.Collections.ArrayList
    foreach ($entry in $entries) {
        if ($null -eq $entry) { continue }
        $name = Get-Text $entry.DisplayName
        if ($null -eq $name) { continue }
        if ($entry.SystemComponent -eq 1 -or $null -ne $entry.ParentKeyName) { continue }
        $version = Get-Text $entry.DisplayVersion
        if (-not $seen.Add(($name + '|' + $version).ToLowerInvariant())) { continue }
        [void]$programs.Add([ordered]@{
                Name        = $name
                Version     = $version
                Publisher   = Get-Text $entry.Publisher
                InstallDate = Format-InstallDate $entry.InstallDate
            })
    }
    $script:Programs = @($programs | Sort-Object -Property { $_.Name })
    return , $script:Programs
}

Invoke-Section 'Software' {
    , (Get-Programs)
}

# Click-to-Run keeps its configuration in the registry; MSI editions show as programs.
Invoke-Section 'Office' {
    $c2r = $null
    try {
        $config = Get-RegistryKey 'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Office\ClickToRun\Configuration'
        $c2r = [ordered]@{
            ProductReleaseIds = Get-TextList ([string]$config.ProductReleaseIds -split ',')
            Version           = Get-Text $config.VersionToReport
            Platform          = Get-Text $config.Platform
            UpdateChannel     = Get-Text $config.UpdateChannel
        }
        if ($null -eq $c2r.UpdateChannel) { $c2r.UpdateChannel = Get-Text $config.CDNBaseUrl }
    } catch [System.Management.Automation.ItemNotFoundException] {
        $c2r = $null  # no Click-to-Run Office on this PC
    }
    $products = Get-Part {
        $programs = Get-Programs
        , @($programs | Where-Object { $_.Name -match '^Microsoft (Office|365|Visio|Project)\b' } |
                ForEach-Object { [ordered]@{ Name = $_.Name; Version = $_.Version } })
    }
    [ordered]@{
        ClickToRun = $c2r
        Products   = $products
    }
}

# InstalledOn is text: M/d/yyyy on most systems, a hexadecimal FILETIME on some old ones.
function Convert-HotfixDate($Value) {
    $text = Get-Text $Value
    if ($null -eq $text) { return $null }
    $date = [datetime]::MinValue
    if ([datetime]::TryParseExact($text, 'M/d/yyyy', $Invariant, [System.Globalization.DateTimeStyles]::None, [ref]$date)) {
        return Format-IsoDate $date
    }
    if ($text -match '^[0-9A-Fa-f]{15,16}$') {
        return Format-IsoDate ([datetime]::FromFileTimeUtc([Convert]::ToInt64($text, 16)))
    }
    return $null
}

Invoke-Section 'Updates' {
    $items = @(Get-Cim Win32_QuickFixEngineering | ForEach-Object {
            [ordered]@{
                HotFixId    = Get-Text $_.HotFixID
                Description = Get-Text $_.Description
                InstalledOn = Convert-HotfixDate $_.InstalledOn
            }
        })
    $last = $items | Where-Object { $null -ne $_.InstalledOn } | ForEach-Object { $_.InstalledOn } |
        Sort-Object | Select-Object -Last 1
    [ordered]@{
        Count           = $items.Count
        LastInstalledOn = $last
        Items           = $items
    }
}

# productState is not documented; its middle byte is 0x10 or 0x11 when the product is on and
# its low byte 0x00 when its signatures are up to date. The raw value is kept beside.
function Convert-AntivirusProduct($Product) {
    $state = $null
    if ($null -ne $Product.productState) { $state = [uint32]$Product.productState }
    $enabled = $null
    $upToDate = $null
    if ($null -ne $state) {
        $enabled = @(0x10, 0x11) -contains (($state -shr 8) -band 0xFF)
        $upToDate = (($state -band 0xFF) -eq 0)
    }
    return [ordered]@{
        Name         = Get-Text $Product.displayName
        Enabled      = $enabled
        UpToDate     = $upToDate
        ProductState = $state
        Executable   = Get-Text $Product.pathToSignedProductExe
    }
}

$FirewallFlags = @{ 0 = $false; 1 = $true }

Invoke-Section 'Security' {
    $os = Get-Part { Get-CimFirst Win32_OperatingSystem }
    $antivirus = $null
    # Security Center exists on client editions only.
    if ($null -ne $os -and [int64]$os.ProductType -eq 1) {
        $antivirus = Get-Part {
            , @(Get-Cim AntiVirusProduct -Namespace 'root/SecurityCenter2' | ForEach-Object { Convert-AntivirusProduct $_ })
        }
    }
    $defender = Get-Part {
        $mp = Get-CimFirst MSFT_MpComputerStatus -Namespace 'root/Microsoft/Windows/Defender'
        [ordered]@{
            ServiceEnabled            = Get-Flag $mp.AMServiceEnabled
            AntivirusEnabled          = Get-Flag $mp.AntivirusEnabled
            RealTimeProtectionEnabled = Get-Flag $mp.RealTimeProtectionEnabled
            SignatureVersion          = Get-Text $mp.AntivirusSignatureVersion
            SignatureLastUpdated      = Format-IsoTime $mp.AntivirusSignatureLastUpdated
            SignatureAgeDays          = Get-Number $mp.AntivirusSignatureAge
        }
    }
    $firewall = Get-Part {
        , @(Get-Cim MSFT_NetFirewallProfile -Namespace 'root/StandardCimv2' | ForEach-Object {
                [ordered]@{
                    Name    = Get-Text $_.Name
                    Enabled = $FirewallFlags[[int]$_.Enabled]
                }
            })
    }
    if ($null -eq $antivirus -and $null -eq $defender -and $null -eq $firewall -and $SectionNotes.Count -gt 0) {
        throw 'none of the security sources could be read'
    }
    [ordered]@{
        Antivirus = $antivirus
        Defender  = $defender
        Firewall  = $firewall
    }
}

# ---- Writing ----------------------------------------------------------------------------------

$Inventory['Errors'] = $SectionErrors.ToArray()
$Inventory.Collector.ElapsedSeconds = [Math]::Round($Clock.Elapsed.TotalSeconds, 1)

try {
    # Taken literally: a folder name may hold wildcard characters such as [ and ].
    [void][System.IO.Directory]::CreateDirectory($OutputDir)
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
