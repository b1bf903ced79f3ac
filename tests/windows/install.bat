@echo off
rem What an installer does with cfgset: paths under an install directory
rem with spaces in it, two list entries, one of them twice, and a check of
rem the exit status after every call.
rem Usage: install.bat INSTDIR CFGSET
setlocal
set "INSTDIR=%~1"
set "CFGSET=%~2"

"%CFGSET%" "%INSTDIR%" support "%INSTDIR%\SUPPORT"
if errorlevel 1 goto failed
"%CFGSET%" "%INSTDIR%" cdlpath "%INSTDIR%\LIBRARY FILES"
if errorlevel 1 goto failed
rem A trailing backslash before a closing quote would escape the quote
rem and run the arguments together; doubled, it stands for itself.
"%CFGSET%" "%INSTDIR%\\" macpath "%INSTDIR%\\MACROS"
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
