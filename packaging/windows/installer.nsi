; The per-user Windows installer of Brevane Launcher: no elevation, installed under the user's
; local application data, a Start-menu shortcut, an uninstaller registered for the current user.
; /S installs silently; /D=FOLDER (last) chooses the folder. Run from scripts/windows-installer,
; which passes VERSION, STAGE (the stripped programs), ICON and OUTFILE.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "Brevane Launcher"
!define PUBLISHER "Brevane Games"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\BrevaneLauncher"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The launcher holds this mutex for as long as it runs.
!define LAUNCHER_MUTEX "Local\BrevaneLauncher"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; A newer version goes where the installed one is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow
AutoCloseWindow true

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

Page instfiles
UninstPage instfiles

; A launcher that started this installer to update itself quits first; its files can be replaced
; only once it has. Waits up to a minute.
!macro WaitForLauncher
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${LAUNCHER_MUTEX}") p .r0'
    ${If} $0 P<> 0
        DetailPrint "Waiting for ${PRODUCT} to close..."
        System::Call 'kernel32::WaitForSingleObject(p r0, i 60000) i .r1'
        System::Call 'kernel32::CloseHandle(p r0)'
    ${EndIf}
!macroend

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
FunctionEnd

Section
    !insertmacro WaitForLauncher
    SetOutPath "$INSTDIR"
    File "${STAGE}\brevane-launcher.exe"
    File "${STAGE}\brevane-cli.exe"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\brevane-launcher.exe"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brevane-launcher.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

    ; Started by hand or by the launcher's own update, the installer opens the launcher it
    ; installed; a silent install leaves that to whoever ran it.
    ${IfNot} ${Silent}
        Exec '"$INSTDIR\brevane-launcher.exe"'
    ${EndIf}
SectionEnd

; The player's settings, logs and game client under the roaming application data stay, and so
; does a file someone else put into the folder (a publisher's launcher-config.json).
Section "Uninstall"
    !insertmacro WaitForLauncher
    Delete "$INSTDIR\brevane-launcher.exe"
    Delete "$INSTDIR\brevane-cli.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; Start with the system would name a program that is gone.
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
SectionEnd
