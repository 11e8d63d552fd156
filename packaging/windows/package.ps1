# Lays out the Windows distribution folder: the two executables, their DLLs, the Qt runtime
# (windeployqt), the Microsoft C++ runtime and the three delivered files, then zips it.
#
# Run from an x64 "Developer PowerShell for VS 2022", in the repository root, after
#   cmake --preset windows-msvc-x64-release
#   cmake --build --preset windows-msvc-x64-release
# as:  powershell -ExecutionPolicy Bypass -File packaging\windows\package.ps1
[CmdletBinding()]
param(
    [string]$BuildDir = (Join-Path $PSScriptRoot '..\..\build-windows'),
    [string]$OutDir = (Join-Path $PSScriptRoot '..\..\dist\inventory-client'),
    [string]$Triplet = 'x64-windows'
)
Set-StrictMode -Version Latest
$ErrorActionPreference = 'Stop'

function Assert-File([string]$Path) {
    if (-not (Test-Path -LiteralPath $Path -PathType Leaf)) { throw "Missing file: $Path" }
}

$BuildDir = (Resolve-Path -LiteralPath $BuildDir).Path
$executables = @('inventory-client.exe', 'inventory-client-cli.exe')
$resources = @('units.json', 'collect-device-inventory.ps1', 'VOREN.png')
foreach ($name in $executables + $resources) { Assert-File (Join-Path $BuildDir $name) }

$qtBin = Join-Path $BuildDir "vcpkg_installed\$Triplet\tools\Qt6\bin"
$windeployqt = Join-Path $qtBin 'windeployqt.exe'
$qtpaths = Join-Path $qtBin 'qtpaths.exe'
Assert-File $windeployqt
Assert-File $qtpaths
if (-not $env:VCToolsRedistDir) {
    throw 'VCToolsRedistDir is not set: run this from an x64 Developer PowerShell for VS 2022.'
}
$crt = Get-ChildItem -LiteralPath (Join-Path $env:VCToolsRedistDir 'x64') -Directory -Filter 'Microsoft.VC*.CRT' |
    Sort-Object Name -Descending | Select-Object -First 1
if (-not $crt) { throw "No Microsoft.VC*.CRT folder under $($env:VCToolsRedistDir)x64" }

if (Test-Path -LiteralPath $OutDir) { Remove-Item -LiteralPath $OutDir -Recurse -Force }
New-Item -ItemType Directory -Path $OutDir | Out-Null
$OutDir = (Resolve-Path -LiteralPath $OutDir).Path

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

# 4. The three delivered files, beside the executables where the resource lookup looks first.
foreach ($name in $resources) { Copy-Item -LiteralPath (Join-Path $BuildDir $name) -Destination $OutDir }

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

$zip = "$OutDir-0.3.0-win-x64.zip"
if (Test-Path -LiteralPath $zip) { Remove-Item -LiteralPath $zip -Force }
Compress-Archive -Path (Join-Path $OutDir '*') -DestinationPath $zip
Write-Host "Distribution folder: $OutDir"
Write-Host "Archive: $zip"
