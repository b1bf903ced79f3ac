@echo off
rem What an installer does with cfgset: paths under an install directory
rem with spaces in it, two list entries, one of them twice, and a check of
rem the exit status after every call.
rem Usage: install.bat INSTDIR CFGSET [VALUEDIR]
rem The paths written into config.dat are under VALUEDIR, INSTDIR unless
rem given: config.dat holds text in the ANSI code page, which an install
rem directory's name need not fit.
setlocal
set "INSTDIR=%~1"
set "CFGSET=%~2"
set "VALUEDIR=%~3"
if "%VALUEDIR%"=="" set "VALUEDIR=%INSTDIR%"

"%CFGSET%" "%INSTDIR%" support "%VALUEDIR%\SUPPORT"
if errorlevel 1 goto failed
"%CFGSET%" "%INSTDIR%" cdlpath "%VALUEDIR%\LIBRARY FILES"
if errorlevel 1 goto failed
rem A trailing backslash before a closing quote would escape the quote
rem and run the arguments together; doubled, it stands for itself.
"%CFGSET%" "%INSTDIR%\\" macpath "%VALUEDIR%\\MACROS"
if errorlevel 1 goto failed
"%CFGSET%" "%INSTDIR%" cdestar PLOTTER
if errorlevel 1 goto failed
"%CFGSET%" "%INSTDIR%" cdestar DIGITIZER
if errorlevel 1 goto failed
rem Listed already: config.dat stays as it is, and that is no error.
"%CFGSET%" "%INSTDIR%" cdestar PLOTTER
if errorlevel 1 goto failed

type "%INSTDIR%\config.dat"
echo install done
exit /b 0

:failed
echo install failed: cfgset gave %errorlevel%
exit /b 1
