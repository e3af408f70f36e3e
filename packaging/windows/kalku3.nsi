; The Windows installer: kalku3.exe with its glyph file and the teachers' notes, installed for
; the current user without administrator rights, a Start menu entry, and an uninstaller that
; removes only what was installed, so every list stays.
;
; tools/make_windows_package.py builds it (make windows-package) with the defines VERSION
; (x.y.z), EXE, FONT, TEXTS (the folder holding OLVASSEL.txt and README.txt, Windows line
; ends) and OUTFILE.
;
; Silent install, e.g. for a room of PCs:
;     kalku3-VERSION-windows-setup.exe /S [/OSZTALY=FOLDER] [/NAPLO=be|nevnelkul|ki] [/D=INSTALL_FOLDER]
; in any order.
; FOLDER (a UNC path too: /OSZTALY=\\server\share\5b; /OSZTALY="\\server\share\5 b" when it
; holds a space, with no backslash before the closing quote, which would escape it) becomes the
; Start menu entry's --dir, the class's shared list. Without a class folder the
; entry keeps the pupil's own list in %APPDATA%\kalku3. An install without /OSZTALY keeps the
; class folder the previous one was given; /OSZTALY= (empty) goes back to the pupil's own.
; A class folder must be a whole path (\\server\share\... or X:\...); another is refused with
; exit code 2 and nothing is installed. The class folder and the log setting are also written
; to kalku3.ini beside kalku3.exe, which the program reads however it is started. /NAPLO=
; (kept like /OSZTALY) turns the game log on, leaves the account's full name out, or off.
; Silent uninstall: "%LOCALAPPDATA%\Programs\kalku3\uninstall.exe" /S

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include nsDialogs.nsh

!define APP "Kalkulonia 3 – Hanoi torony"
!define SHORTCUT "$SMPROGRAMS\${APP}.lnk"
!define SETTINGS_KEY "Software\kalku3"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kalku3"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\kalku3"
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
BrandingText "kalku3 ${VERSION}"

; The class folder: from the previous install, then /OSZTALY=, then the page.
Var ClassFolder
Var ClassFolderField
; The Start menu entry's arguments, made from the class folder.
Var EntryArguments

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
Page custom ClassFolderPage ClassFolderPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartGame
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; Hungarian first: it is the language of the game, and the one an installer falls back on.
!insertmacro MUI_LANGUAGE "Hungarian"
!insertmacro MUI_LANGUAGE "English"

LangString ClassTitle ${LANG_HUNGARIAN} "Osztálymappa"
LangString ClassTitle ${LANG_ENGLISH} "Class folder"
LangString ClassSubtitle ${LANG_HUNGARIAN} "Egy közös névsor az egész osztálynak (nem kötelező)"
LangString ClassSubtitle ${LANG_ENGLISH} "One list for the whole class (optional)"
LangString ClassText ${LANG_HUNGARIAN} "Ha az osztály gépei egy közös névsort használnak, adjuk meg a megosztott mappát, például \\szerver\megosztas\5b. A mappát minden tanuló írhassa.$\r$\n$\r$\nÜresen hagyva minden tanuló saját névsort kap (%APPDATA%\kalku3)."
LangString ClassText ${LANG_ENGLISH} "When the PCs of a class share one list, give its shared folder, for example \\server\share\5b. Every pupil must be able to write in it.$\r$\n$\r$\nLeft empty, every pupil keeps a list of their own (%APPDATA%\kalku3)."
LangString BadClassFolder ${LANG_HUNGARIAN} "Az osztálymappa teljes elérési út legyen (\\szerver\megosztas\mappa vagy C:\mappa), idézőjel nélkül:"
LangString BadClassFolder ${LANG_ENGLISH} "The class folder must be a whole path (\\server\share\folder or C:\folder), without quotes:"
LangString BadLogSetting ${LANG_HUNGARIAN} "A /NAPLO= értéke be, nevnelkul vagy ki lehet:"
LangString BadLogSetting ${LANG_ENGLISH} "/NAPLO= takes be (on), nevnelkul (no full name) or ki (off):"
LangString EntryComment ${LANG_HUNGARIAN} "Hanoi torony iskolásoknak"
LangString EntryComment ${LANG_ENGLISH} "A Tower of Hanoi for school pupils"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_HUNGARIAN} "ProductName" "${APP}"
VIAddVersionKey /LANG=${LANG_HUNGARIAN} "FileDescription" "${APP} – telepítő"
VIAddVersionKey /LANG=${LANG_HUNGARIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_HUNGARIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_HUNGARIAN} "LegalCopyright" "The kalku3 team"

; Pushes "" when the folder on the stack may be a class folder, else the refusal's text.
; A folder is a whole path (a relative one would depend on where the entry starts the game)
; and holds no double quote, which would end the --dir argument early and let the rest of
; the text become further arguments.
Function CheckClassFolder
  Exch $0
  Push $1
  Push $2
  Push $3
  StrCpy $1 ""
  ${If} $0 != ""
    StrCpy $2 $0 2
    ${If} $2 != "\\"
      StrCpy $2 $0 2 1
      ${If} $2 != ":\"
      ${AndIf} $2 != ":/"
        StrCpy $1 "$(BadClassFolder)$\r$\n$0"
      ${EndIf}
    ${EndIf}
    StrCpy $2 0
    ${Do}
      StrCpy $3 $0 1 $2
      ${If} $3 == '"'
        StrCpy $1 "$(BadClassFolder)$\r$\n$0"
      ${EndIf}
      IntOp $2 $2 + 1
    ${LoopUntil} $3 == ""
  ${EndIf}
  Pop $3
  Pop $2
  StrCpy $0 $1
  Pop $1
  Exch $0
FunctionEnd

; Sets EntryArguments: --dir and the class folder, or the pupil's own folder, as one quoted
; argument. Backslashes before the closing quote are doubled, as the command line's rules
; want, so that a folder ending in "\" (C:\ or \\server\share\) stays one argument.
Function MakeEntryArguments
  Push $0
  Push $1
  Push $2
  Push $3
  ${If} $ClassFolder == ""
    StrCpy $0 "$APPDATA\kalku3"
  ${Else}
    StrCpy $0 $ClassFolder
  ${EndIf}
  StrCpy $1 $0
  StrCpy $2 ""
  ${Do}
    StrCpy $3 $1 1 -1
    ${If} $3 != "\"
      ${Break}
    ${EndIf}
    StrCpy $2 "$2\"
    StrCpy $1 $1 -1
  ${Loop}
  StrCpy $EntryArguments '--dir "$0$2"'
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Reads the installer's own arguments, in any order and among any others, from the command
; line split by the rules every Windows program follows (CommandLineToArgvW), so that
; /OSZTALY="\\server\share\5 b" typed in cmd and "/OSZTALY=\\server\share\5 b" from a
; deployment tool give the same folder:
;   /OSZTALY=FOLDER  the class folder (the last one counts): ClassFolder, ClassFolderGiven 1
;   /NAPLO=VALUE     the game log: be (on), nevnelkul (no full name), ki (off); also on,
;                    no-full-name, off: LogSetting, LogGiven 1
;   /D=FOLDER        the install folder, also when it is not the last argument; its words
;                    up to the next argument that starts with "/" are one folder, as NSIS
;                    reads an unquoted /D= with spaces: INSTDIR
Var ClassFolderGiven
Var LogSetting
Var LogGiven
Function ReadArguments
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $ClassFolderGiven 0
  StrCpy $LogGiven 0
  StrCpy $5 ""   ; the /D= folder being read, or "" when none is
  StrCpy $6 0    ; 1 while the words of a /D= folder are read
  System::Call 'kernel32::GetCommandLineW() p .r1'
  System::Call 'shell32::CommandLineToArgvW(p r1, *i 0 r2) p .r1'
  ${If} $1 P<> 0
    ${For} $3 1 $2
      ${If} $3 < $2
        IntOp $4 $3 * ${NSIS_PTR_SIZE}
        IntPtrOp $4 $1 + $4
        System::Call '*$4(p .r4)'
        System::Call '*$4(&w${NSIS_MAX_STRLEN} .r4)'
        StrCpy $0 $4 1
        ${If} $6 == 1
        ${AndIf} $0 != "/"
          StrCpy $5 "$5 $4"
        ${Else}
          StrCpy $6 0
          StrCpy $0 $4 9
          ${If} $0 == "/OSZTALY="
            StrCpy $ClassFolder $4 "" 9
            StrCpy $ClassFolderGiven 1
          ${EndIf}
          StrCpy $0 $4 7
          ${If} $0 == "/NAPLO="
            StrCpy $LogSetting $4 "" 7
            StrCpy $LogGiven 1
          ${EndIf}
          StrCpy $0 $4 3
          ${If} $0 == "/D="
            StrCpy $5 $4 "" 3
            StrCpy $6 1
          ${EndIf}
        ${EndIf}
      ${EndIf}
    ${Next}
    System::Call 'kernel32::LocalFree(p r1)'
  ${EndIf}
  ${If} $5 != ""
    StrCpy $INSTDIR $5
  ${EndIf}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The log setting as the program's --log takes it (on, no-full-name, off) from the Hungarian
; or the English word; "" for another.
Function LogValue
  Exch $0
  ${If} $0 == "be"
  ${OrIf} $0 == "on"
  ${OrIf} $0 == ""
    StrCpy $0 "on"
  ${ElseIf} $0 == "nevnelkul"
  ${OrIf} $0 == "no-full-name"
    StrCpy $0 "no-full-name"
  ${ElseIf} $0 == "ki"
  ${OrIf} $0 == "off"
    StrCpy $0 "off"
  ${Else}
    StrCpy $0 ""
  ${EndIf}
  Exch $0
FunctionEnd

Function .onInit
  ReadRegStr $ClassFolder HKCU "${SETTINGS_KEY}" "ClassFolder"
  ReadRegStr $LogSetting HKCU "${SETTINGS_KEY}" "Log"
  Call ReadArguments
  Push $ClassFolder
  Call CheckClassFolder
  Pop $0
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONSTOP $0 /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Push $LogSetting
  Call LogValue
  Pop $0
  ${If} $0 == ""
    MessageBox MB_OK|MB_ICONSTOP "$(BadLogSetting)$\r$\n$LogSetting" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  StrCpy $LogSetting $0
FunctionEnd

Function ClassFolderPage
  !insertmacro MUI_HEADER_TEXT "$(ClassTitle)" "$(ClassSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 60u "$(ClassText)"
  Pop $0
  ${NSD_CreateText} 0 66u 100% 12u $ClassFolder
  Pop $ClassFolderField
  nsDialogs::Show
FunctionEnd

Function ClassFolderPageLeave
  ${NSD_GetText} $ClassFolderField $ClassFolder
  Push $ClassFolder
  Call CheckClassFolder
  Pop $0
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION $0
    Abort
  ${EndIf}
FunctionEnd

Function StartGame
  Exec '"$INSTDIR\kalku3.exe" $EntryArguments'
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File "/oname=kalku3.exe" "${EXE}"
  File "/oname=myfont.dat" "${FONT}"
  File "/oname=OLVASSEL.txt" "${TEXTS}/OLVASSEL.txt"
  File "/oname=README.txt" "${TEXTS}/README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The settings kalku3.exe reads beside itself, however it is started: the class folder
  ; (empty: each pupil's own list, never one in the install folder) and the game log's.
  ; Made as UTF-16 first (its byte order mark), so that Windows keeps every letter of a folder's
  ; name in it, whatever the system's code page.
  Delete "$INSTDIR\kalku3.ini"
  FileOpen $0 "$INSTDIR\kalku3.ini" w
  FileWriteWord $0 0xFEFF
  FileClose $0
  WriteINIStr "$INSTDIR\kalku3.ini" "kalku3" "dir" $ClassFolder
  WriteINIStr "$INSTDIR\kalku3.ini" "kalku3" "log" $LogSetting

  Call MakeEntryArguments
  CreateShortCut "${SHORTCUT}" "$INSTDIR\kalku3.exe" $EntryArguments "$INSTDIR\kalku3.exe" 0 \
    SW_SHOWNORMAL "" "$(EntryComment)"

  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${SETTINGS_KEY}" "ClassFolder" $ClassFolder
  WriteRegStr HKCU "${SETTINGS_KEY}" "Log" $LogSetting
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kalku3.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The kalku3 team"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only the installed files go; the folder goes only when nothing else is left in it, so a
; list kept beside the program (kalku3.dat, kalku3.lck) stays, as do the pupil's own folder
; and the class folder, which the uninstaller never touches.
Section "Uninstall"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\kalku3.exe"
  Delete "$INSTDIR\myfont.dat"
  Delete "$INSTDIR\OLVASSEL.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\kalku3.ini"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd
