; The loader's setup program for 64-bit Windows: installs the window, the
; command-line flasher and the image tool for every user of the PC, adds the
; window to the Start menu, and registers the uninstaller with Windows. Each
; user's settings, logs and records live in their own folders (%APPDATA%,
; %LOCALAPPDATA%), which neither an upgrade nor an uninstall touches.
;
; scripts/package-windows makes it:
;   makensis -INPUTCHARSET UTF8 -DDEFINES_FILE=build/setup-defines.nsh -DSTAGE=folder -DOUTFILE=setup.exe usbfwloader.nsi
; where the defines file, which the build writes, gives VERSION and
; VERSION_QUAD (project()'s), PRODUCT, PUBLISHER and COPYRIGHT.
; It runs silently with /S, takes /D=folder, and /LANG=1049 or /LANG=1033
; chooses its language where Windows' own would not.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!ifndef DEFINES_FILE
  !error "DEFINES_FILE must name the build's setup-defines.nsh"
!endif
!ifndef STAGE
  !error "STAGE must name the folder of the programs"
!endif
!ifndef OUTFILE
  !error "OUTFILE must name the setup program to make"
!endif
!include "${DEFINES_FILE}"
; Signing: the uninstaller is signed as it is made, before it goes in.
!ifdef UNINSTALL_FINALIZE
  !uninstfinalize '"${UNINSTALL_FINALIZE}" "%1"'
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\usbfwloader"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; The running window, by its class and title, as a second start finds it.
!define WINDOW_CLASS "TMainForm"
!define WINDOW_TITLE "Обновление прошивки Zelvia"

Name "$(PRODUCT_NAME)"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Zelvia\USB Firmware Loader"
; An upgrade goes where the earlier version went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "Установка: ${PRODUCT}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ABORTWARNING
!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"

; The Russian name is in the genitive, as most of the pages' texts take it
; ("Установка загрузчика прошивки Zelvia"); the texts that want another
; case are the three below, and the pages' titles are short enough for the
; two lines they have.
!define MUI_WELCOMEPAGE_TITLE "$(WELCOME_TITLE)"
!define MUI_WELCOMEPAGE_TEXT "$(WELCOME_TEXT)"
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "$(DIRECTORY_TEXT)"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "$(FINISH_TITLE)"
!define MUI_FINISHPAGE_RUN "$INSTDIR\usbfwloader.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(RUN_TEXT)"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; English first: it is what a Windows whose language is neither gets.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString PRODUCT_NAME ${LANG_ENGLISH} "Zelvia Firmware Loader"
LangString PRODUCT_NAME ${LANG_RUSSIAN} "загрузчика прошивки Zelvia"
LangString WELCOME_TITLE ${LANG_ENGLISH} "Zelvia Firmware Loader Setup"
LangString WELCOME_TITLE ${LANG_RUSSIAN} "Установка загрузчика прошивки Zelvia"
LangString FINISH_TITLE ${LANG_ENGLISH} "The Zelvia firmware loader is installed"
LangString FINISH_TITLE ${LANG_RUSSIAN} "Загрузчик прошивки Zelvia установлен"
LangString WELCOME_TEXT ${LANG_ENGLISH} "This will install the Zelvia firmware loader ${VERSION} on this computer: its window, the command-line flasher usbfwflash and the image tool fwimage.$\r$\n$\r$\nClose the loader's window before you go on.$\r$\n$\r$\n$_CLICK"
LangString WELCOME_TEXT ${LANG_RUSSIAN} "Программа установит загрузчик прошивки Zelvia ${VERSION}: окно загрузчика, программу командной строки usbfwflash и программу fwimage для файлов прошивки.$\r$\n$\r$\nПеред установкой закройте окно загрузчика.$\r$\n$\r$\n$_CLICK"
LangString DIRECTORY_TEXT ${LANG_ENGLISH} "Setup will install the Zelvia firmware loader into the folder below. Each user's settings and logs are kept in their own folders, not here. $_CLICK"
LangString DIRECTORY_TEXT ${LANG_RUSSIAN} "Загрузчик прошивки Zelvia будет установлен в указанную папку. Настройки и журналы каждого пользователя хранятся в его собственных папках, не здесь. $_CLICK"
LangString RUN_TEXT ${LANG_ENGLISH} "&Start the Zelvia firmware loader"
LangString RUN_TEXT ${LANG_RUSSIAN} "&Запустить загрузчик прошивки Zelvia"
LangString NO_D2XX ${LANG_ENGLISH} "FTDI's D2XX driver is not installed (no ftd2xx.dll in $SYSDIR).$\r$\n$\r$\nThe loader needs it for devices on FTDI's USB chip. Download the D2XX driver for Windows from FTDI's web site (ftdichip.com, $\"D2XX Drivers$\") and install it; the loader is installed now anyway."
LangString NO_D2XX ${LANG_RUSSIAN} "Драйвер D2XX компании FTDI не установлен (в $SYSDIR нет ftd2xx.dll).$\r$\n$\r$\nОн нужен загрузчику для приборов на USB-микросхеме FTDI. Скачайте драйвер D2XX для Windows с сайта FTDI (ftdichip.com, раздел $\"D2XX Drivers$\") и установите его; загрузчик устанавливается и без него."
LangString LOADER_RUNNING ${LANG_ENGLISH} "The loader's window is open. Close it, then choose Retry."
LangString LOADER_RUNNING ${LANG_RUSSIAN} "Окно загрузчика открыто. Закройте его и нажмите $\"Повтор$\"."

; Closed before its files are replaced or removed; a silent run gives up.
!macro WAIT_FOR_CLOSED_LOADER
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}" "${WINDOW_TITLE}"
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(LOADER_RUNNING)" /SD IDCANCEL IDRETRY +2
    Abort
  ${Loop}
!macroend

Function .onInit
  SetRegView 64
  SetShellVarContext all
  ${GetOptions} $CMDLINE "/LANG=" $0
  ${IfNot} ${Errors}
    StrCpy $LANGUAGE $0
  ${EndIf}
  !insertmacro WAIT_FOR_CLOSED_LOADER
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${STAGE}\usbfwloader.exe"
  File "${STAGE}\usbfwflash.exe"
  File "${STAGE}\fwimage.exe"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\usbfwloader.exe" "" "$INSTDIR\usbfwloader.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\usbfwloader.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; The driver is FTDI's, under FTDI's licence: named, not shipped.
  ${IfNot} ${FileExists} "$SYSDIR\ftd2xx.dll"
    DetailPrint "$(NO_D2XX)"
    MessageBox MB_OK|MB_ICONINFORMATION "$(NO_D2XX)" /SD IDOK
  ${EndIf}
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  !insertmacro WAIT_FOR_CLOSED_LOADER
FunctionEnd

; The programs, their entry and their keys go; each user's settings, logs and
; records stay, and so does a settings file that someone put beside them.
Section "Uninstall"
  Delete "$INSTDIR\usbfwloader.exe"
  Delete "$INSTDIR\usbfwflash.exe"
  Delete "$INSTDIR\fwimage.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\Zelvia"
  Delete "${SHORTCUT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
