; Sorvika's Windows installer: per user, no administrator rights, with a
; Start menu entry and an uninstaller. Made by scripts/windows/package:
;   makensis [-DRELEASE] -DVERSION=<project() version> -DSTAGE=<unpacked zip folder>
;            -DICON=<ico> -DOUTFILE=<exe> installer.nsi
Unicode true
Target amd64-unicode
!ifdef RELEASE
; The release: LZMA shrinks the dictionary far more than zlib, at the cost
; of many minutes of packing (scripts/build-windows --release).
SetCompressor /SOLID lzma
!else
SetCompressor zlib
!endif

!include "MUI2.nsh"
!include "x64.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvika"

Name "Sorvika ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Sorvika"
InstallDirRegKey HKCU "Software\Sorvika" "InstallDir"
BrandingText "Sorvika ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Sorvika"
VIAddVersionKey "FileDescription" "Sorvika ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 the Sorvika developers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\sorvika.exe"
; The licence is shown, not agreed to: it asks nothing of those who only use Sorvika.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Sorvika is free software under the BSD 3-Clause licence. Press Next to go on."
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licenses\sorvika\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Sorvika needs 64-bit Windows."
    Abort
  ${EndIf}
FunctionEnd

Section "Sorvika"
  SetOutPath "$INSTDIR"
  File "${STAGE}\sorvika.exe"
  File "${STAGE}\sorvika-tag.exe"
  File "${STAGE}\sorvika-count.exe"
  File "${STAGE}\sorvika-find.exe"
  File "${STAGE}\sorvika-keywords.exe"
  File "${STAGE}\sorvika-collocates.exe"
  File "${STAGE}\sorvika-dic.exe"
  File "${STAGE}\README.txt"
  SetOutPath "$INSTDIR\unidic"
  File "${STAGE}\unidic\*"
  SetOutPath "$INSTDIR\licenses"
  File /r "${STAGE}\licenses\*"
  SetOutPath "$INSTDIR"

  CreateShortcut "$SMPROGRAMS\Sorvika.lnk" "$INSTDIR\sorvika.exe"
  ; "Send to" hands the selected files to the window as its arguments.
  CreateShortcut "$SENDTO\Sorvika.lnk" "$INSTDIR\sorvika.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "Software\Sorvika" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Sorvika ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Sorvika developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sorvika.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Removes only what the installer put there, so that a folder the user
; chose, or files they saved in it, are never swept away.
Section "Uninstall"
  Delete "$SMPROGRAMS\Sorvika.lnk"
  Delete "$SENDTO\Sorvika.lnk"
  Delete "$INSTDIR\sorvika.exe"
  Delete "$INSTDIR\sorvika-tag.exe"
  Delete "$INSTDIR\sorvika-count.exe"
  Delete "$INSTDIR\sorvika-find.exe"
  Delete "$INSTDIR\sorvika-keywords.exe"
  Delete "$INSTDIR\sorvika-collocates.exe"
  Delete "$INSTDIR\sorvika-dic.exe"
  Delete "$INSTDIR\README.txt"
  RMDir /r "$INSTDIR\unidic"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Sorvika"
SectionEnd
