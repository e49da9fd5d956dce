; The Windows setup program Ombrevo-Desktop-<version>-x64-setup.exe (scripts/package.sh makes it).
;
; Installs for the current user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Ombrevo Desktop: the executable, the WebView2 loader when the executable
; comes with one, ombrevo-invoke.exe, and the scenario media in "scenarios" and "scenario-thumbs"
; beside the executable, where the media locator looks. Start-menu shortcut, optional desktop
; shortcut, an entry in "Apps & features" (the per-user uninstall key). When the Microsoft Edge
; WebView2 runtime is missing, downloads Microsoft's Evergreen bootstrapper and runs it silently;
; without it the program is installed all the same and the log says what is missing.
;
; The uninstaller removes the program files, the shortcuts and the key. The clinician's data
; (%APPDATA%\com.ombrevo.desktop) stays, unless the interactive uninstaller's unchecked choice
; "Also delete all clients and their videos" is ticked; the silent uninstaller never deletes it.
;
; Command line: /S silent, /D=<folder> (last) the folder, /WEBVIEW2_BOOTSTRAPPER_URL=<url> where
; the bootstrapper is downloaded from (tests point it at a closed loopback port).
;
; Defines (makensis -D...): VERSION, OUTFILE, EXE (ombrevo.exe), MEDIA (folder holding
; "scenarios" and "scenario-thumbs"), ICON (icon.ico), SQLITE (e_sqlite3.dll, the clinical
; record's database engine, loaded from the executable's folder); optional LOADER (WebView2Loader.dll),
; INVOKE (ombrevo-invoke.exe) and SIGN (a command that signs the file named by its last argument
; in place; it then signs the uninstaller inside the setup program and the setup program).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include StrFunc.nsh
${StrStr}

!define PRODUCT "Ombrevo Desktop"
!define PUBLISHER "ombrevo"
!define APP_ID "com.ombrevo.desktop"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; Microsoft's documented registry key of the WebView2 runtime; its value "pv" is the version.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; Microsoft's documented address of the Evergreen bootstrapper.
!define WEBVIEW2_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!define LOG_NAME "install.log"
; Held by every running ombrevo.exe for its whole life, named with the user's SID
; (src/shell/webview2/running_mutex.h).
!define RUNNING_MUTEX_PREFIX "Local\com.ombrevo.desktop.running-"
; The error level of a setup program or uninstaller that found the program running.
!define RUNNING_ERROR_LEVEL 5

!ifdef SIGN
!uninstfinalize '${SIGN} "%1"' = 0
!finalize '${SIGN} "%1"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade installs into the folder of the earlier version.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\ombrevo.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var Log
Var BootstrapperUrl

; Nothing is ever written over a file in use: without this, a locked file offers Ignore, which a
; silent run takes, and the old file stays while the entry shows the new version.
AllowSkipFiles off

; $R0 = the current user's string SID ("S-1-5-21-..."), or "" when it cannot be had.
!macro UserSid
  StrCpy $R0 ""
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r1) i .r0'
  ${If} $0 != 0
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r2)'
    ${If} $2 > 0
      System::Alloc $2
      Pop $3
      System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r3, i r2, *i .r2) i .r0'
      ${If} $0 != 0
        System::Call '*$3(p .r4)'
        System::Call 'advapi32::ConvertSidToStringSidW(p r4, *p .r5) i .r0'
        ${If} $0 != 0
          System::Call '*$5(&w256 .R0)'
          System::Call 'kernel32::LocalFree(p r5)'
        ${EndIf}
      ${EndIf}
      System::Free $3
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
!macroend

; Ends the setup program or the uninstaller, before it changes anything, while the program runs:
; interactively once the clinician gives up on closing it, silently at once, both with
; RUNNING_ERROR_LEVEL.
!macro RefuseWhileRunning what
  !insertmacro UserSid
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX_PREFIX}$R0") p .r6'
    ${If} $6 == 0
      ${ExitDo}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r6)'
    ${If} ${Silent}
      SetErrorLevel ${RUNNING_ERROR_LEVEL}
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is open. Close ${PRODUCT}, then choose Retry to ${what}." IDRETRY running_retry
    SetErrorLevel ${RUNNING_ERROR_LEVEL}
    Quit
    running_retry:
  ${Loop}
!macroend

; Writes one line to the details list and to $INSTDIR\install.log (UTF-16, for any path).
!macro Log text
  DetailPrint "${text}"
  ${If} $Log != ""
    FileWriteUTF16LE $Log "${text}$\r$\n"
  ${EndIf}
!macroend
!define Log "!insertmacro Log"

Function .onInit
  SetShellVarContext current
  !insertmacro RefuseWhileRunning "install it"
  StrCpy $BootstrapperUrl "${WEBVIEW2_BOOTSTRAPPER_URL}"
  ; Not GetOptions: it would end the value at the first "/" of the address.
  ${GetParameters} $0
  ${StrStr} $1 $0 "/WEBVIEW2_BOOTSTRAPPER_URL="
  ${If} $1 != ""
    StrCpy $1 $1 "" 27
    ; The address ends at a blank or a closing quote.
    StrCpy $2 0
    ${Do}
      StrCpy $3 $1 1 $2
      ${If} $3 == ""
      ${OrIf} $3 == " "
      ${OrIf} $3 == '"'
        ${ExitDo}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
    StrCpy $1 $1 $2
    ${If} $1 != ""
      StrCpy $BootstrapperUrl $1
    ${EndIf}
  ${EndIf}
FunctionEnd

; $0 = the installed runtime's version, or "" when none is registered (per machine, in the
; 32-bit and the 64-bit registry view, or for the current user).
Function FindWebView2
  StrCpy $0 ""
  ${ForEach} $1 0 2 + 1
    ${Select} $1
      ${Case} 0
        ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
      ${Case} 1
        ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
      ${Case} 2
        ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
    ${EndSelect}
    ${If} $0 == "0.0.0.0"
      StrCpy $0 ""
    ${EndIf}
    ${If} $0 != ""
      ${ExitFor}
    ${EndIf}
  ${Next}
FunctionEnd

Function InstallWebView2
  Call FindWebView2
  ${If} $0 != ""
    ${Log} "WebView2 runtime $0 found."
    Return
  ${EndIf}
  ${Log} "The WebView2 runtime is not installed; downloading the bootstrapper from $BootstrapperUrl"
  StrCpy $2 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
  System::Call 'urlmon::URLDownloadToFileW(p 0, w "$BootstrapperUrl", w "$2", i 0, p 0) i .r1'
  ${If} $1 != 0
  ${OrIfNot} ${FileExists} "$2"
    IntFmt $1 "0x%08X" $1
    ${Log} "Could not download the WebView2 runtime bootstrapper (error $1)."
    Goto missing
  ${EndIf}
  ${Log} "Running the WebView2 runtime bootstrapper silently."
  ClearErrors
  ExecWait '"$2" /silent /install' $1
  ${If} ${Errors}
    ${Log} "Could not start the WebView2 runtime bootstrapper."
    Goto missing
  ${EndIf}
  Call FindWebView2
  ${If} $0 != ""
    ${Log} "WebView2 runtime $0 installed."
    Return
  ${EndIf}
  ${Log} "The WebView2 runtime bootstrapper ended with status $1 and installed no runtime."
missing:
  ${Log} "${PRODUCT} is installed, but it needs the Microsoft Edge WebView2 runtime to open its window. Install the runtime from ${WEBVIEW2_BOOTSTRAPPER_URL} (Microsoft's Evergreen bootstrapper) or ask your IT department, then start ${PRODUCT} again."
  MessageBox MB_OK|MB_ICONEXCLAMATION "The Microsoft Edge WebView2 runtime is missing and could not be installed.$\r$\n$\r$\n${PRODUCT} is installed, but it needs this runtime to open its window. Install it from$\r$\n${WEBVIEW2_BOOTSTRAPPER_URL}$\r$\n(Microsoft's Evergreen bootstrapper), or ask your IT department, then start ${PRODUCT} again." /SD IDOK
FunctionEnd

Section "${PRODUCT}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  FileOpen $Log "$INSTDIR\${LOG_NAME}" w
  ${If} $Log != ""
    FileWriteWord $Log 0xFEFF
  ${EndIf}
  ${Log} "Installing ${PRODUCT} ${VERSION} into $INSTDIR"

  ; Program files only: an upgrade replaces them in place. The media folders are the program's
  ; own, so media an earlier version had and this one has not go too.
  RMDir /r "$INSTDIR\scenarios"
  RMDir /r "$INSTDIR\scenario-thumbs"
  File "/oname=ombrevo.exe" "${EXE}"
  File "/oname=e_sqlite3.dll" "${SQLITE}"
!ifdef LOADER
  File "/oname=WebView2Loader.dll" "${LOADER}"
!endif
!ifdef INVOKE
  File "/oname=ombrevo-invoke.exe" "${INVOKE}"
!endif
  File /r "${MEDIA}\scenarios"
  File /r "${MEDIA}\scenario-thumbs"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ombrevo.exe" "" "$INSTDIR\ombrevo.exe" 0
  ${Log} "Start-menu shortcut: $SMPROGRAMS\${PRODUCT}.lnk"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\ombrevo.exe$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  ${Log} "Apps & features entry: HKCU\${UNINSTALL_KEY}"

  InitPluginsDir
  Call InstallWebView2
SectionEnd

Section "Desktop shortcut" SecDesktop
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\ombrevo.exe" "" "$INSTDIR\ombrevo.exe" 0
  ${Log} "Desktop shortcut: $DESKTOP\${PRODUCT}.lnk"
SectionEnd

Section "-finish"
  ${Log} "Done."
  ${If} $Log != ""
    FileClose $Log
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro RefuseWhileRunning "uninstall it"
FunctionEnd

Section "un.${PRODUCT}" UnSecProgram
  SectionIn RO
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$INSTDIR\ombrevo.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\e_sqlite3.dll"
  Delete "$INSTDIR\ombrevo-invoke.exe"
  Delete "$INSTDIR\${LOG_NAME}"
  RMDir /r "$INSTDIR\scenarios"
  RMDir /r "$INSTDIR\scenario-thumbs"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: the folder may have been chosen with /D= and hold files that are not ours.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless ticked, and never in a silent uninstall.
Section /o "un.Also delete all clients and their videos" UnSecData
  IfSilent keep
  MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "Delete every client, their progress and all their saved videos from this computer?$\r$\n$\r$\n$APPDATA\${APP_ID}$\r$\n$\r$\nThis cannot be undone." IDYES remove
  Goto keep
remove:
  RMDir /r "$APPDATA\${APP_ID}"
  RMDir /r "$LOCALAPPDATA\${APP_ID}"
  RMDir /r "$LOCALAPPDATA\${APP_ID}.engine"
  DetailPrint "Deleted $APPDATA\${APP_ID}"
keep:
SectionEnd
