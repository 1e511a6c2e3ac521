; The Dunmora installer: puts the program folder (dunmora.exe and everything beside it) under
; Program Files, adds a Start menu entry and an uninstaller, and registers the "dunmora:" link
; scheme, so that a link in an e-mail (a password reset) opens the program with the link.
;
; Built by the Windows build's "installer" target, which passes:
;   VERSION  the program's version (0.2.9.12)
;   SOURCE   the program folder (build/windows/bin)
;   LISTS    a folder holding files.nsh and uninstall.nsh (what is installed, and its removal)
;   OUTFILE  the installer to write
; A 64-bit installer for the 64-bit program (it also runs where no 32-bit Windows layer is).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Dunmora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Dunmora"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "Dunmora"
  SetOutPath "$INSTDIR"
  !include "${LISTS}\files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\dunmora.exe"

  ; dunmora: links open the program with the link as its argument.
  WriteRegStr HKLM "Software\Classes\dunmora" "" "URL:${PRODUCT}"
  WriteRegStr HKLM "Software\Classes\dunmora" "URL Protocol" ""
  WriteRegStr HKLM "Software\Classes\dunmora\DefaultIcon" "" '"$INSTDIR\dunmora.exe",0'
  WriteRegStr HKLM "Software\Classes\dunmora\shell\open\command" "" '"$INSTDIR\dunmora.exe" "%1"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\dunmora.exe",0'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; Only what the installer put there: the folder may hold anything else the user keeps in it.
  ; The store's own records stay: they live in the user's application data, not here.
  !include "${LISTS}\uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKLM "Software\Classes\dunmora"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
