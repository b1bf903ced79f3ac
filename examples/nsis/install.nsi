; An installer for a drawing package that sets up its config.dat with
; cfgset.exe, as an NSIS installer would: the package's paths under the
; install directory (spaces and all), two names added to the list, one of
; them twice, and the exit status of every call checked.  cfgset.exe is
; only needed while installing, so it goes to the plug-ins directory,
; which the installer removes when it ends.
;
;   makensis -DCFGSET_EXE=cfgset.exe -DCONFIG_DAT=config.dat install.nsi
;   draw-cad-setup.exe /S /D=C:\Program Files\Draw CAD
;
; Exit status: 0 installed; cfgset's status when a call of it failed.
; cfgset.exe is a 64-bit program; so is the installer that runs it.
Target amd64-unicode
Name "Draw CAD"
!ifndef OUTFILE
  !define OUTFILE draw-cad-setup.exe
!endif
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Draw CAD"
RequestExecutionLevel admin

!include LogicLib.nsh

; Runs cfgset.exe DIR KEY VALUE; any status but 0 stops the install with
; that status.  (0 also covers what needs no change, such as a name that
; is listed already.)
!macro Cfgset DIR KEY VALUE
  ExecWait '"$PLUGINSDIR\cfgset.exe" --strict "${DIR}" ${KEY} "${VALUE}"' $0
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "Could not set ${KEY} in config.dat: cfgset gave status $0." /SD IDOK
    SetErrorLevel $0
    Quit
  ${EndIf}
!macroend

Section "Draw CAD"
  SetOutPath "$INSTDIR"
  File "/oname=config.dat" "${CONFIG_DAT}"
  InitPluginsDir
  File "/oname=$PLUGINSDIR\cfgset.exe" "${CFGSET_EXE}"

  !insertmacro Cfgset "$INSTDIR" support "$INSTDIR\SUPPORT"
  !insertmacro Cfgset "$INSTDIR" cdlpath "$INSTDIR\LIBRARY FILES"
  ; A backslash before a closing quote would escape the quote; doubled,
  ; it stands for itself.
  !insertmacro Cfgset "$INSTDIR\\" macpath "$INSTDIR\\MACROS"
  !insertmacro Cfgset "$INSTDIR" cdestar PLOTTER
  !insertmacro Cfgset "$INSTDIR" cdestar DIGITIZER
  !insertmacro Cfgset "$INSTDIR" cdestar PLOTTER
SectionEnd
