@echo off
rem Registers tamblo.exe for the current user as a handler of its link schemes,
rem in the form that Settings > Default apps offers to the user:
rem   HKCU\Software\Classes\tamblo.url          the ProgID: name, "URL Protocol",
rem                                             DefaultIcon, shell\open\command
rem   HKCU\Software\tamblo\tamblo\Capabilities  name, description, URLAssociations
rem   HKCU\Software\RegisteredApplications      value "tamblo" naming that key
rem   HKCU\Software\Classes\<scheme>            only for a scheme that no other
rem                                             program handles (older systems)
rem Usage:
rem   register-handler.cmd [/settings] [path\to\tamblo.exe]
rem       default path: tamblo.exe beside this script; /settings then opens
rem       the Default apps page without waiting on it
rem   register-handler.cmd /remove
rem       takes away what the last registration wrote
rem
rem The path is only ever expanded inside quotes or late (in :put), so that
rem "&", ")" or "!" in it reach no command parser.
setlocal disabledelayedexpansion
set "SCHEMES=callto callto2 sip sip2 tel phone kalvo virid"
set "PROGID=tamblo.url"
set "APPKEY=HKCU\Software\tamblo\tamblo"
set "CLASSES=HKCU\Software\Classes"
rem Wine's shell reads handlers from HKEY_CLASSES_ROOT alone, which there is
rem the prefix's HKLM\Software\Classes and never merges in the user's classes:
rem under Wine the class keys are written there too.
reg query "HKCU\Software\Wine" >nul 2>&1
if not errorlevel 1 set "CLASSES=%CLASSES% HKCR"

set "HERE=%~dp0"
set "MODE=add"
set "SETTINGS="
set "EXE="
:args
if "%~1"=="" goto argsdone
if /i "%~1"=="/remove" (set "MODE=remove") else if /i "%~1"=="/settings" (set "SETTINGS=1") else set "EXE=%~f1"
shift
goto args
:argsdone
if not defined EXE set "EXE=%HERE%tamblo.exe"
rem The ProgID's command as the last registration left it: a scheme key with
rem the same command is ours.
call :command
set "PREV=%LINE%"
set "NOW=-"
if "%MODE%"=="remove" goto remove

if not exist "%EXE%" (
    echo register-handler: no such file: "%EXE%" 1>&2
    exit /b 1
)
set "FAILED="
set "TAKEN="
set "OURS="
for %%c in (%CLASSES%) do call :progid %%c
rem The new command as reg shows it, for telling our scheme keys apart.
call :command
set "NOW=%LINE%"
call :put "%APPKEY%\Capabilities" ApplicationName V_APP
call :put "%APPKEY%\Capabilities" ApplicationDescription V_DESCRIPTION
for %%s in (%SCHEMES%) do call :put "%APPKEY%\Capabilities\URLAssociations" %%s V_PROGID
call :put "HKCU\Software\RegisteredApplications" tamblo V_CAPABILITIES
for %%s in (%SCHEMES%) do call :scheme %%s
if defined FAILED (
    echo register-handler: could not write%FAILED% 1>&2
    exit /b 1
)
echo tamblo.exe is registered for this user: "%EXE%"
if defined OURS echo It opens these links now:%OURS%
if defined TAKEN echo Another program opens these links now:%TAKEN%
echo To make tamblo the default: Settings ^> Apps ^> Default apps ^> tamblo (or: Choose defaults by link type).
rem Recent Windows 11 opens tamblo's own page with the query, older ones the list.
if defined SETTINGS start "" "ms-settings:defaultapps?registeredAppUser=tamblo" >nul 2>&1
exit /b 0

rem The ProgID under one classes root (%1).
:progid
call :put "%1\%PROGID%" "" V_NAME
call :put "%1\%PROGID%" "URL Protocol" V_EMPTY
call :put "%1\%PROGID%\DefaultIcon" "" V_ICON
call :put "%1\%PROGID%\shell\open\command" "" V_COMMAND
exit /b 0

rem One scheme (%1): written under every classes root, unless the user's
rem classes or the merged view of HKEY_CLASSES_ROOT name another handler.
:scheme
set "OTHER="
for %%c in (HKCR HKCU\Software\Classes) do (
    set "KEY=%%c\%1\shell\open\command"
    call :owner
)
if defined OTHER (
    set "TAKEN=%TAKEN% %1"
    exit /b 0
)
for %%c in (%CLASSES%) do (
    call :put "%%c\%1" "" V_SCHEME %1
    call :put "%%c\%1" "URL Protocol" V_EMPTY
    call :put "%%c\%1\shell\open\command" "" V_COMMAND
)
set "OURS=%OURS% %1"
exit /b 0

rem Writes into key %1 the value %2 ("" for the default one) with the text of
rem the variable named %3 (%4: the scheme of V_SCHEME). Errorlevel is tested on
rem its own line: "a || b" misbehaves in some command interpreters when a has
rem a redirection.
:put
setlocal enabledelayedexpansion
set "V_COMMAND=\"!EXE!\" \"%%1\""
set "V_ICON=!EXE!,0"
set "V_SCHEME=URL:%~4"
set "V_EMPTY="
set "V_NAME=tamblo call link"
set "V_APP=tamblo"
set "V_DESCRIPTION=Hands call links to the phone program"
set "V_PROGID=%PROGID%"
set "V_CAPABILITIES=Software\tamblo\tamblo\Capabilities"
if "%~2"=="" (reg add "%~1" /ve /d "!%3!" /f >nul) else (reg add "%~1" /v "%~2" /d "!%3!" /f >nul)
if errorlevel 1 (endlocal & set "FAILED=%FAILED% %~1") else endlocal
exit /b 0

rem LINE becomes the ProgID's command line as reg shows it, see :line.
:command
set "KEY=HKCU\Software\Classes\%PROGID%\shell\open\command"
call :line
exit /b 0

rem LINE becomes reg's line of the default value of key KEY with its quotes
rem made "#", so that it can be compared inside quotes, or "-" when there is
rem none. Called without arguments: some command interpreters expand a "%1"
rem found inside a value with the caller's first argument.
:line
set "LINE=-"
for /f "delims=" %%l in ('reg query "%KEY%" /ve 2^>nul ^| find "    REG_"') do set "LINE=%%l"
set "LINE=%LINE:"=#%"
exit /b 0

rem OWNER becomes "ours" when key KEY holds the command PREV or NOW, "other"
rem when it holds any other default value (of any type), and "" when there
rem is none; "other" also sets OTHER.
:owner
call :line
set "OWNER=other"
if "%LINE%"=="%PREV%" set "OWNER=ours"
if "%LINE%"=="%NOW%" set "OWNER=ours"
if "%LINE%"=="-" set "OWNER="
if "%OWNER%"=="other" set "OTHER=1"
exit /b 0

:remove
for %%c in (%CLASSES%) do for %%s in (%SCHEMES%) do call :unscheme %%c %%s
for %%c in (%CLASSES%) do reg delete "%%c\%PROGID%" /f >nul 2>&1
reg delete "HKCU\Software\RegisteredApplications" /v tamblo /f >nul 2>&1
reg delete "%APPKEY%" /f >nul 2>&1
rem The vendor key goes too when nothing else lives in it: no line of reg's
rem names a key below it or holds a value.
set "LEFT="
for /f "tokens=4 delims=\" %%t in ('reg query "HKCU\Software\tamblo" /s 2^>nul') do set "LEFT=1"
for /f "delims=" %%l in ('reg query "HKCU\Software\tamblo" 2^>nul ^| find "    REG_"') do set "LEFT=1"
if not defined LEFT reg delete "HKCU\Software\tamblo" /f >nul 2>&1
echo tamblo is no longer registered for this user.
exit /b 0

rem A scheme key (%2 under %1) goes only while its command is still the one
rem the registration wrote; another program's registration stays.
:unscheme
set "KEY=%1\%2\shell\open\command"
call :owner
if "%OWNER%"=="ours" reg delete "%1\%2" /f >nul 2>&1
exit /b 0
