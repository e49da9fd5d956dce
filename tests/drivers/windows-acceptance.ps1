<#
.SYNOPSIS
Checks Ombrevo Desktop on a real Windows machine, as a clinic's laptop meets it.

.DESCRIPTION
Installs the setup program for the current user with /S (no administrator rights), starts
ombrevo.exe with the DevTools protocol on a loopback port and a private engine data folder, runs
the real-window suite (tests/app) against it, then checks what a script can see: the window lies
inside the monitor's work area, F5 does not reload the page, a second start hands over, a killed
copy's lock is taken over at once, and the silent uninstaller keeps the clinician's data. Prints
one line per check and ends with "N passed, M failed" (exit status 0 only when nothing failed).

Windows PowerShell 5.1 runs it as it is:
  powershell -ExecutionPolicy Bypass -File tests\drivers\windows-acceptance.ps1 -Setup <setup.exe>

-DryRun replaces the installer, the executable and the machine with stand-ins, so that the
script's logic runs anywhere (the test command runs it with PowerShell 7); -DryRunFault <check>
makes the stand-in fail that one check. The real run refuses to start where the account already
holds Ombrevo Desktop data (%APPDATA%\com.ombrevo.desktop): the suite writes clients there.
#>
[CmdletBinding()]
param(
  [string]$Setup = '',
  [switch]$DryRun,
  [string]$DryRunFault = '',
  [int]$Port = 9333,
  [string]$Node = '',
  [switch]$SkipSuite
)

Set-StrictMode -Version 2.0
$ErrorActionPreference = 'Stop'

$Product = 'Ombrevo Desktop'
$AppId = 'com.ombrevo.desktop'
$UninstallKey = 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrevo Desktop'
$RepoRoot = Split-Path -Parent (Split-Path -Parent $PSScriptRoot)

$script:Passed = 0
$script:Failed = 0

function Add-Check {
  param([string]$Name, [bool]$Ok, [string]$Detail = '')
  if ($Ok) {
    $script:Passed += 1
    Write-Output "ok: $Name"
  } else {
    $script:Failed += 1
    if ($Detail -ne '') { Write-Output "FAILED: $Name ($Detail)" } else { Write-Output "FAILED: $Name" }
  }
}

function Test-Inside {
  # Whether rectangle $Inner (Left, Top, Right, Bottom) lies within $Outer.
  param($Inner, $Outer)
  return ($Inner.Left -ge $Outer.Left) -and ($Inner.Top -ge $Outer.Top) -and
    ($Inner.Right -le $Outer.Right) -and ($Inner.Bottom -le $Outer.Bottom)
}

function New-Rect {
  param([int]$Left, [int]$Top, [int]$Right, [int]$Bottom)
  return New-Object PSObject -Property @{ Left = $Left; Top = $Top; Right = $Right; Bottom = $Bottom }
}

function Format-Rect {
  param($Rect)
  if ($null -eq $Rect) { return 'none' }
  return ('{0},{1} to {2},{3}' -f $Rect.Left, $Rect.Top, $Rect.Right, $Rect.Bottom)
}

# --- The machine: the real one, or stand-ins that play a good one (and fail one check on asking).

function New-DryRunMachine {
  param([string]$Fault)
  $state = @{ Installed = $false; Running = @(); Data = 'state'; NextId = 100; Fault = $Fault }
  $machine = @{}
  $machine.Install = {
    param($SetupPath)
    if ($state.Fault -eq 'install') { return 1 }
    $state.Installed = $true
    return 0
  }.GetNewClosure()
  $machine.InstallFolder = {
    if ($state.Installed) { return 'C:\Users\clinician\AppData\Local\Programs\Ombrevo Desktop' }
    return $null
  }.GetNewClosure()
  $machine.Start = {
    param($Exe, $Environment)
    $state.NextId += 1
    $first = ($state.Running.Count -eq 0)
    $process = New-Object PSObject -Property @{ Id = $state.NextId; Exited = (-not $first); ExitCode = 0; Reloads = 0 }
    if (-not $first -and $state.Fault -eq 'handover') { $process.ExitCode = 1 }
    if ($first) { $state.Running = @($process) }
    return $process
  }.GetNewClosure()
  $machine.WaitForWindow = {
    param($Process, [int]$Seconds)
    if ($state.Fault -eq 'lock' -and $Process.Id -gt 102) { return $null }
    if ($state.Fault -eq 'window') { return (New-Rect 0 0 1440 960) }
    return (New-Rect 0 0 1366 728)
  }.GetNewClosure()
  $machine.WorkArea = { param($Rect) return (New-Rect 0 0 1366 728) }
  $machine.PressF5 = {
    param($Process)
    if ($state.Fault -eq 'f5') { $Process.Reloads += 1 }
  }.GetNewClosure()
  $machine.Mark = { param($Process) return $true }
  $machine.MarkKept = { param($Process) return ($Process.Reloads -eq 0) }
  $machine.WaitForExit = { param($Process, [int]$Seconds) return $Process.Exited }
  $machine.Kill = {
    param($Process)
    $Process.Exited = $true
    $Process.ExitCode = -1
    $state.Running = @()
  }.GetNewClosure()
  $machine.Alive = { param($Process) return (-not $Process.Exited) }
  $machine.DataFingerprint = { return $state.Data }.GetNewClosure()
  $machine.Uninstall = {
    param($Folder)
    $state.Installed = $false
    if ($state.Fault -eq 'uninstall') { $state.Data = '' }
    return 0
  }.GetNewClosure()
  $machine.RunSuite = {
    param($Exe)
    if ($state.Fault -eq 'suite') { return 1 }
    return 0
  }.GetNewClosure()
  return $machine
}

function New-WindowsMachine {
  param([int]$DebugPort, [string]$NodePath)
  Add-Type -AssemblyName System.Windows.Forms
  Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;
public static class OmbrevoAcceptanceWin32 {
  [StructLayout(LayoutKind.Sequential)] public struct RECT { public int Left, Top, Right, Bottom; }
  [DllImport("user32.dll")] public static extern bool SetProcessDPIAware();
  [DllImport("user32.dll")] public static extern bool GetWindowRect(IntPtr window, out RECT rect);
  [DllImport("user32.dll")] public static extern bool SetForegroundWindow(IntPtr window);
}
'@
  [void][OmbrevoAcceptanceWin32]::SetProcessDPIAware()
  $repo = $RepoRoot
  $machine = @{}
  $machine.Install = {
    param($SetupPath)
    $run = Start-Process -FilePath $SetupPath -ArgumentList '/S' -Wait -PassThru
    return $run.ExitCode
  }
  $machine.InstallFolder = {
    $entry = Get-ItemProperty -Path $UninstallKey -ErrorAction SilentlyContinue
    if ($null -eq $entry) { return $null }
    return $entry.InstallLocation
  }
  $machine.Start = {
    param($Exe, $Environment)
    $saved = @{}
    foreach ($name in $Environment.Keys) {
      $saved[$name] = [Environment]::GetEnvironmentVariable($name)
      [Environment]::SetEnvironmentVariable($name, $Environment[$name])
    }
    try {
      return (Start-Process -FilePath $Exe -PassThru)
    } finally {
      foreach ($name in $saved.Keys) { [Environment]::SetEnvironmentVariable($name, $saved[$name]) }
    }
  }
  $machine.WaitForWindow = {
    param($Process, [int]$Seconds)
    $deadline = (Get-Date).AddSeconds($Seconds)
    while ((Get-Date) -lt $deadline) {
      $Process.Refresh()
      if ($Process.HasExited) { return $null }
      if ($Process.MainWindowHandle -ne [IntPtr]::Zero) {
        $rect = New-Object OmbrevoAcceptanceWin32+RECT
        [void][OmbrevoAcceptanceWin32]::GetWindowRect($Process.MainWindowHandle, [ref]$rect)
        return (New-Rect $rect.Left $rect.Top $rect.Right $rect.Bottom)
      }
      Start-Sleep -Milliseconds 200
    }
    return $null
  }
  $machine.WorkArea = {
    param($Rect)
    $centre = New-Object System.Drawing.Point ([int](($Rect.Left + $Rect.Right) / 2)), ([int](($Rect.Top + $Rect.Bottom) / 2))
    $area = [System.Windows.Forms.Screen]::FromPoint($centre).WorkingArea
    return (New-Rect $area.Left $area.Top $area.Right $area.Bottom)
  }
  $evaluate = {
    param([string]$Expression)
    $targets = Invoke-RestMethod -Uri "http://127.0.0.1:$DebugPort/json/list"
    $page = @($targets | Where-Object { $_.type -eq 'page' })[0]
    $socket = New-Object System.Net.WebSockets.ClientWebSocket
    $none = [System.Threading.CancellationToken]::None
    $socket.ConnectAsync([Uri]$page.webSocketDebuggerUrl, $none).Wait()
    try {
      $request = @{ id = 1; method = 'Runtime.evaluate'; params = @{ expression = $Expression; returnByValue = $true } } |
        ConvertTo-Json -Depth 5 -Compress
      $bytes = [System.Text.Encoding]::UTF8.GetBytes($request)
      $socket.SendAsync((New-Object System.ArraySegment[byte] -ArgumentList @(, $bytes)),
        [System.Net.WebSockets.WebSocketMessageType]::Text, $true, $none).Wait()
      $buffer = New-Object byte[] 65536
      while ($true) {
        $text = ''
        do {
          $got = $socket.ReceiveAsync((New-Object System.ArraySegment[byte] -ArgumentList @(, $buffer)), $none).Result
          $text += [System.Text.Encoding]::UTF8.GetString($buffer, 0, $got.Count)
        } while (-not $got.EndOfMessage)
        $answer = $text | ConvertFrom-Json
        if ($answer.PSObject.Properties['id'] -and $answer.id -eq 1) { return $answer.result.result.value }
      }
    } finally {
      $socket.Dispose()
    }
  }.GetNewClosure()
  $machine.Mark = {
    param($Process)
    return (& $evaluate 'window.__ombrevoAcceptanceMark = true') -eq $true
  }.GetNewClosure()
  $machine.PressF5 = {
    param($Process)
    [void][OmbrevoAcceptanceWin32]::SetForegroundWindow($Process.MainWindowHandle)
    [System.Windows.Forms.SendKeys]::SendWait('{F5}')
    # A reload would have begun well within this.
    Start-Sleep -Seconds 3
  }
  $machine.MarkKept = {
    param($Process)
    return (& $evaluate 'window.__ombrevoAcceptanceMark === true') -eq $true
  }.GetNewClosure()
  $machine.WaitForExit = {
    param($Process, [int]$Seconds)
    return $Process.WaitForExit($Seconds * 1000)
  }
  $machine.Kill = { param($Process) Stop-Process -Id $Process.Id -Force; $Process.WaitForExit() }
  $machine.Alive = { param($Process) $Process.Refresh(); return (-not $Process.HasExited) }
  $machine.DataFingerprint = {
    $folder = Join-Path $env:APPDATA $AppId
    if (-not (Test-Path $folder)) { return '' }
    $lines = Get-ChildItem -Path $folder -Recurse -File | Where-Object { $_.Name -ne 'instance.lock' } |
      Sort-Object FullName | ForEach-Object { $_.FullName + ' ' + (Get-FileHash -Path $_.FullName -Algorithm SHA256).Hash }
    return ($lines -join "`n")
  }
  $machine.Uninstall = {
    param($Folder)
    $run = Start-Process -FilePath (Join-Path $Folder 'uninstall.exe') -ArgumentList '/S' -Wait -PassThru
    # The uninstaller runs on from a copy of itself: wait for the entry to go.
    $deadline = (Get-Date).AddSeconds(120)
    while ((Test-Path $UninstallKey) -and (Get-Date) -lt $deadline) { Start-Sleep -Milliseconds 500 }
    return $run.ExitCode
  }
  $machine.RunSuite = {
    param($Exe)
    $nodeCommand = $NodePath
    if ($nodeCommand -eq '') {
      $found = Get-Command node -ErrorAction SilentlyContinue
      if ($null -eq $found) { Write-Output 'no Node.js found (install it, or pass -Node <node.exe>)'; return 1 }
      $nodeCommand = $found.Source
    }
    $vitest = Join-Path $repo 'node_modules\vitest\vitest.mjs'
    if (-not (Test-Path $vitest)) { Write-Output "no $vitest (run npm ci first)"; return 1 }
    $env:OMBREVO_APP_EXECUTABLE = $Exe
    Push-Location $repo
    try {
      & $nodeCommand $vitest run --config tests/app/vitest.config.ts | Out-Host
      return $LASTEXITCODE
    } finally {
      Pop-Location
      Remove-Item Env:OMBREVO_APP_EXECUTABLE -ErrorAction SilentlyContinue
    }
  }.GetNewClosure()
  return $machine
}

# --- The checks.

if ($DryRun) {
  $machine = New-DryRunMachine -Fault $DryRunFault
  $Setup = 'Ombrevo-Desktop-setup.exe'
  Write-Output 'Dry run: the installer, the executable and the machine are stand-ins.'
} else {
  if ($Setup -eq '' -or -not (Test-Path $Setup)) {
    Write-Output 'Usage: windows-acceptance.ps1 -Setup <Ombrevo-Desktop-<version>-x64-setup.exe> [-Node <node.exe>]'
    exit 2
  }
  # The suite writes clients and videos where the application keeps them: never over a
  # clinician's own.
  $dataFolder = Join-Path $env:APPDATA $AppId
  if (Test-Path $dataFolder) {
    Write-Output "$dataFolder exists: run this under a Windows account that holds no $Product data."
    exit 2
  }
  $machine = New-WindowsMachine -DebugPort $Port -NodePath $Node
}

$status = & $machine.Install $Setup
Add-Check 'the setup program installs silently for this user' ($status -eq 0) "status $status"
$folder = & $machine.InstallFolder
if ($null -eq $folder) {
  Add-Check 'the installed program is found' $false 'no Apps & features entry'
  Write-Output "$($script:Passed) passed, $($script:Failed) failed"
  exit 1
}
$exe = [IO.Path]::Combine($folder, 'ombrevo.exe')

if ($SkipSuite) {
  Write-Output 'skipped: the real-window suite (-SkipSuite)'
} else {
  $suite = & $machine.RunSuite $exe
  Add-Check 'the real-window suite passes against the installed program' ((@($suite)[-1]) -eq 0) "status $(@($suite)[-1])"
}

$engineFolder = Join-Path ([IO.Path]::GetTempPath()) ('ombrevo-acceptance-' + [Guid]::NewGuid().ToString('N'))
$environment = @{
  WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS = "--remote-debugging-port=$Port"
  WEBVIEW2_USER_DATA_FOLDER = $engineFolder
  OMBREVO_DEVTOOLS = '1'
}
$first = & $machine.Start $exe $environment
$window = & $machine.WaitForWindow $first 60
Add-Check 'the window opens' ($null -ne $window)
if ($null -ne $window) {
  $area = & $machine.WorkArea $window
  Add-Check 'the window lies inside the work area' (Test-Inside $window $area) "window $(Format-Rect $window), work area $(Format-Rect $area)"
  $marked = & $machine.Mark $first
  & $machine.PressF5 $first
  Add-Check 'F5 does not reload the page' ($marked -and (& $machine.MarkKept $first))
}

$second = & $machine.Start $exe @{}
$ended = & $machine.WaitForExit $second 15
Add-Check 'a second start hands over and ends with 0' ($ended -and $second.ExitCode -eq 0) "ended: $ended, status $($second.ExitCode)"
Add-Check 'and the first copy runs on' (& $machine.Alive $first)

& $machine.Kill $first
$third = & $machine.Start $exe $environment
$again = & $machine.WaitForWindow $third 30
Add-Check "a killed copy's lock is taken over at once (a new window opens)" ($null -ne $again)
& $machine.Kill $third

$dataBefore = & $machine.DataFingerprint
$status = & $machine.Uninstall $folder
Add-Check 'the silent uninstaller ends with 0' ($status -eq 0) "status $status"
$dataAfter = & $machine.DataFingerprint
Add-Check "the uninstall keeps the clinician's data byte for byte" ($dataAfter -eq $dataBefore)

if (-not $DryRun) { Remove-Item -Recurse -Force $engineFolder -ErrorAction SilentlyContinue }
Write-Output "$($script:Passed) passed, $($script:Failed) failed"
if ($script:Failed -gt 0) { exit 1 }
exit 0
