# Lays out the Windows distribution folder: the two executables, their DLLs, the Qt runtime
# (windeployqt), the Microsoft C++ runtime and the three delivered files, then zips it.
#
# Run from an x64 "Developer PowerShell for VS 2022", in the repository root, after
#   cmake --preset windows-msvc-x64-release
#   cmake --build --preset windows-msvc-x64-release
# as:  powershell -ExecutionPolicy Bypass -File packaging\windows\package.ps1
#
# Signing (Authenticode, SHA-256, with a timestamp so that the signature outlives the
# certificate): both executables and the collector script are signed when a certificate is
# given, either from the certificate store by thumbprint or from a PFX file:
#   ... package.ps1 -CertificateThumbprint 0123ABCD... -TimestampServer http://timestamp.example
#   ... package.ps1 -PfxPath C:\secure\codesign.pfx -TimestampServer http://timestamp.example
# (the PFX password is asked for). Without a certificate the files stay unsigned and the
# script says so.
[CmdletBinding()]
param(
    [string]$BuildDir = (Join-Path $PSScriptRoot '..\..\build-windows'),
    [string]$OutDir = (Join-Path $PSScriptRoot '..\..\dist\inventory-client'),
    [string]$Triplet = 'x64-windows',
    [string]$CertificateThumbprint = '',
    [string]$PfxPath = '',
    [string]$TimestampServer = ''
)
Set-StrictMode -Version Latest
$ErrorActionPreference = 'Stop'

function Assert-File([string]$Path) {
    if (-not (Test-Path -LiteralPath $Path -PathType Leaf)) { throw "Missing file: $Path" }
}

$BuildDir = (Resolve-Path -LiteralPath $BuildDir).Path
$executables = @('inventory-client.exe', 'inventory-client-cli.exe')
$resources = @('units.json', 'collect-device-inventory.ps1', 'VOREN.png')
foreach ($name in $executables + $resources + @('qt.conf')) { Assert-File (Join-Path $BuildDir $name) }

$signing = $CertificateThumbprint -or $PfxPath
if ($CertificateThumbprint -and $PfxPath) { throw 'Give -CertificateThumbprint or -PfxPath, not both.' }
if ($signing -and -not $TimestampServer) {
    throw 'Signing needs -TimestampServer: an untimestamped signature stops being valid when the certificate expires.'
}
if ($PfxPath) { Assert-File $PfxPath }
$certificate = $null
if ($CertificateThumbprint) {
    $certificate = @('Cert:\CurrentUser\My', 'Cert:\LocalMachine\My') |
        ForEach-Object { Get-Item -LiteralPath (Join-Path $_ $CertificateThumbprint) -ErrorAction SilentlyContinue } |
        Select-Object -First 1
    if (-not $certificate) { throw "No certificate with thumbprint $CertificateThumbprint in CurrentUser\My or LocalMachine\My." }
} elseif ($PfxPath) {
    $certificate = Get-PfxCertificate -FilePath $PfxPath  # asks for the password
}
if ($certificate -and -not $certificate.HasPrivateKey) { throw "The certificate $($certificate.Subject) has no private key here." }

# 1. The executables, and the DLLs that vcpkg's build step copied beside them: libcurl,
#    zlib, the Qt libraries and the libraries Qt itself needs (libpng, freetype, pcre2...).
foreach ($name in $executables) { Copy-Item -LiteralPath (Join-Path $BuildDir $name) -Destination $OutDir }
Get-ChildItem -LiteralPath $BuildDir -Filter '*.dll' -File | Copy-Item -Destination $OutDir

# 2. The Qt runtime: the platform plugin (platforms\qwindows.dll), the style plugin that
#    provides "windowsvista", image format plugins and any Qt library still missing.
& $windeployqt --release --qtpaths $qtpaths --dir $OutDir --no-translations `
    --no-system-d3d-compiler --no-opengl-sw --no-compiler-runtime (Join-Path $OutDir 'inventory-client.exe')
if ($LASTEXITCODE -ne 0) { throw "windeployqt failed with exit status $LASTEXITCODE" }

# 3. The Microsoft C++ runtime, app-local, so that no redistributable has to be installed.
Copy-Item -Path (Join-Path $crt.FullName '*.dll') -Destination $OutDir

# 4. The three delivered files, beside the executables where the resource lookup looks first,
#    and qt.conf, which keeps Qt to the DPI mode that the manifest declares.
foreach ($name in $resources + @('qt.conf')) { Copy-Item -LiteralPath (Join-Path $BuildDir $name) -Destination $OutDir }

# 5. Every DLL that an executable or a DLL of the folder imports must be in the folder or
#    be part of Windows (System32, API sets).
$system32 = [Environment]::GetFolderPath('System')
$missing = @()
$binaries = Get-ChildItem -LiteralPath $OutDir -Recurse -File | Where-Object { $_.Extension -in '.exe', '.dll' }
foreach ($binary in $binaries) {
    $imports = & dumpbin /nologo /dependents $binary.FullName |
        ForEach-Object { $_.Trim() } | Where-Object { $_ -match '^[\w.\-]+\.dll$' }
    foreach ($dll in $imports) {
        $present = (Test-Path -LiteralPath (Join-Path $OutDir $dll)) -or
                   (Test-Path -LiteralPath (Join-Path $binary.DirectoryName $dll)) -or
                   (Test-Path -LiteralPath (Join-Path $system32 $dll)) -or
                   ($dll -like 'api-ms-win-*') -or ($dll -like 'ext-ms-*')
        if (-not $present) { $missing += "$($binary.Name) -> $dll" }
    }
}
if ($missing.Count -gt 0) { throw "DLLs not found for the distribution:`n$($missing -join "`n")" }

# 6. Signatures: managed PCs may run only signed programs, and a Group Policy execution
#    policy (AllSigned, RemoteSigned) outranks the client's -ExecutionPolicy Bypass for the
#    collector script.
$signed = @('inventory-client.exe', 'inventory-client-cli.exe', 'collect-device-inventory.ps1') |
    ForEach-Object { Join-Path $OutDir $_ }
if ($signing) {
    foreach ($file in $signed) {
        $result = Set-AuthenticodeSignature -LiteralPath $file -Certificate $certificate -HashAlgorithm SHA256 `
            -TimestampServer $TimestampServer
        if ($result.Status -ne 'Valid') { throw "Signing $file failed: $($result.Status) $($result.StatusMessage)" }
    }
    Write-Host "Signed by $($certificate.Subject): $($signed -join ', ')"
} else {
    Write-Warning ('NOT SIGNING: no -CertificateThumbprint or -PfxPath was given. inventory-client.exe, ' +
        'inventory-client-cli.exe and collect-device-inventory.ps1 are unsigned; PCs that allow only ' +
        'signed programs or scripts (AppLocker, WDAC, an AllSigned or RemoteSigned execution policy ' +
        'set by Group Policy) will refuse them.')
}

$zip = "$OutDir-0.3.0-win-x64.zip"
if (Test-Path -LiteralPath $zip) { Remove-Item -LiteralPath $zip -Force }
Compress-Archive -Path (Join-Path $OutDir '*') -DestinationPath $zip
Write-Host "Distribution folder: $OutDir"
Write-Host "Archive: $zip"
