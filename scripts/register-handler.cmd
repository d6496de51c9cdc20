@echo off
rem Registers tamblo.exe for the current user as the handler of its link
rem types, for people who double-click: the work and its rule are
rem tamblo.exe's own ("tamblo.exe /register", "tamblo.exe /unregister").
rem Usage:
rem   register-handler.cmd [/settings] [path\to\tamblo.exe]
rem       default path: tamblo.exe beside this script; /settings then opens
rem       the Default apps page without waiting on it
rem   register-handler.cmd /remove
rem       takes away what the registration added
rem Delayed expansion stays off and the path is expanded once, inside quotes.
setlocal disabledelayedexpansion enableextensions
set "EXE=%~dp0tamblo.exe"
set "MODE=/register"
set "SETTINGS="
:args
if "%~1"=="" goto run
if /i "%~1"=="/remove" (set "MODE=/unregister") else if /i "%~1"=="/settings" (set "SETTINGS=1") else set "EXE=%~f1"
shift
goto args
:run
if not exist "%EXE%" goto missing
rem A batch file waits for the program, which writes into this window.
"%EXE%" %MODE%
rem "if errorlevel 1" alone would miss a crash's code, which is negative.
if errorlevel 1 goto failed
if not errorlevel 0 goto failed
rem Recent Windows 11 opens tamblo's own page with the query, older ones the list.
if "%MODE%"=="/register" if defined SETTINGS start "" "ms-settings:defaultapps?registeredAppUser=tamblo" >nul 2>&1
exit /b 0

:missing
echo register-handler: no such file: "%EXE%" 1>&2
exit /b 1

:failed
rem tamblo.exe's own code, or the prompt's when it could not start it.
exit /b %errorlevel%
