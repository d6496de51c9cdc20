@echo off
rem Registers tamblo.exe as the current user's handler for its link schemes:
rem per scheme HKCU\Software\Classes\<scheme> gets the "URL Protocol" value and
rem shell\open\command set to the quoted path of tamblo.exe and "%%1".
rem   register-handler.cmd [path\to\tamblo.exe]   default: tamblo.exe beside this script
rem   register-handler.cmd /remove                 takes the registration away again
setlocal
set "SCHEMES=callto callto2 sip sip2 tel phone kalvo virid"
if /i "%~1"=="/remove" goto remove
if "%~1"=="" (set "EXE=%~dp0tamblo.exe") else (set "EXE=%~f1")
if not exist "%EXE%" (
    echo register-handler: no such file: "%EXE%" 1>&2
    exit /b 1
)
set FAILED=
for %%s in (%SCHEMES%) do call :add %%s
if defined FAILED (
    echo register-handler: could not write the registration of %FAILED% 1>&2
    exit /b 1
)
echo tamblo.exe handles %SCHEMES% for this user: "%EXE%"
exit /b 0

rem One scheme. Outside a bracketed block, so that a ")" in the path does no
rem harm; errorlevel is tested on its own line, "a || b" misbehaves in some
rem command interpreters when a has a redirection.
:add
reg add "HKCU\Software\Classes\%1" /ve /d "URL:%1" /f >nul
if errorlevel 1 set "FAILED=%FAILED% %1"
reg add "HKCU\Software\Classes\%1" /v "URL Protocol" /d "" /f >nul
if errorlevel 1 set "FAILED=%FAILED% %1"
reg add "HKCU\Software\Classes\%1\shell\open\command" /ve /d "\"%EXE%\" \"%%1\"" /f >nul
if errorlevel 1 set "FAILED=%FAILED% %1"
exit /b 0

:remove
for %%s in (%SCHEMES%) do reg delete "HKCU\Software\Classes\%%s" /f >nul 2>&1
echo tamblo.exe no longer handles %SCHEMES% for this user.
exit /b 0
