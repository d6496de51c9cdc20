@echo off
rem Registers tamblo.exe for the current user as a handler of its link schemes,
rem in the form that Settings > Default apps offers to the user:
rem   HKCU\Software\Classes\tamblo.url          the ProgID: name, "URL Protocol",
rem                                             DefaultIcon, shell\open\command
rem   HKCU\Software\tamblo\tamblo\Capabilities  name, description, URLAssociations
rem   HKCU\Software\RegisteredApplications      value "tamblo" naming that key
rem   HKCU\Software\Classes\<scheme>            only for a scheme whose key holds
rem                                             nothing of another program
rem Usage:
rem   register-handler.cmd [/settings] [path\to\tamblo.exe]
rem       default path: tamblo.exe beside this script; /settings then opens
rem       the Default apps page without waiting on it
rem   register-handler.cmd /remove
rem       takes away what the last registration wrote
rem
rem First every check, with the output of all the reg queries in one file;
rem then one "reg import" of a generated file. Delayed expansion stays off and
rem no line with the path is run through "call", so "!", percent signs, "^"
rem and "&" in the path reach no command parser: the path is expanded once,
rem inside quotes or with its special characters escaped. Each line is
rem redirected on its own and no "else" opens a block: Wine's command
rem interpreter mishandles a redirected block and an "else" block, and an
rem "if /i" that follows another "if" on its line.
setlocal disabledelayedexpansion enableextensions
set "SCHEMES=callto callto2 sip sip2 tel phone kalvo virid"
set "PROGID=tamblo.url"
set "USER=HKEY_CURRENT_USER\Software\Classes"
set "APPKEY=HKEY_CURRENT_USER\Software\tamblo\tamblo"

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
if "%MODE%"=="add" if not exist "%EXE%" goto missing
rem The path as a .reg file writes it, and escaped for a line outside quotes.
set "EXEREG=%EXE:\=\\%"
set "EXEBARE=%EXEREG:^=^^%"
set "EXEBARE=%EXEBARE:&=^&%"
set "EXEBARE=%EXEBARE:(=^(%"
set "EXEBARE=%EXEBARE:)=^)%"
rem The command as reg shows it, quotes made "#" for comparing inside quotes.
set "NOW=#%EXE%# #%%1#"

set "WORK=%TEMP%\tamblo-register-%RANDOM%%RANDOM%"
set "CHECKS=%WORK%.txt"
set "REGFILE=%WORK%.reg"
rem Each query's output follows a line "==<what>": Wine (whose shell reads
rem HKEY_CLASSES_ROOT alone, the prefix's HKLM\Software\Classes, so the class
rem keys go there too), the ProgID's command as the last registration left it,
rem the code pages or the vendor key, and every scheme key per user and as
rem HKEY_CLASSES_ROOT shows it (on Windows merged with the machine's).
> "%CHECKS%" echo ==W
>>"%CHECKS%" reg query "HKEY_CURRENT_USER\Software\Wine" /ve 2>nul
>>"%CHECKS%" echo ==P
>>"%CHECKS%" reg query "%USER%\%PROGID%\shell\open\command" /ve 2>nul
if "%MODE%"=="add" call :querycodepages
if "%MODE%"=="remove" call :queryvendor
for %%s in (%SCHEMES%) do call :query %%s
set "WINE="
set "ACP="
set "OLDCP="
set "PREV=-"
set "VENDORLEFT="
set "HASRA="
set "BLOCK="
for /f "usebackq delims=" %%l in ("%CHECKS%") do (
    set "L=%%l"
    call :judge
)
del "%CHECKS%" >nul 2>&1
set "CLASSES=U"
if defined WINE set "CLASSES=U R"

rem The file to import. It is written in the ANSI code page, as reg reads it.
if defined ACP chcp %ACP% >nul 2>&1
set "OURS="
set "TAKEN="
> "%REGFILE%" echo REGEDIT4
>>"%REGFILE%" echo.
if "%MODE%"=="add" (call :add) else call :remove
if defined OLDCP chcp %OLDCP% >nul 2>&1
reg import "%REGFILE%" >nul 2>&1
set "FAILED=%ERRORLEVEL%"
del "%REGFILE%" >nul 2>&1
if not "%FAILED%"=="0" goto failed
if "%MODE%"=="remove" echo tamblo is no longer registered for this user.
if "%MODE%"=="remove" exit /b 0
echo tamblo.exe is registered for this user: "%EXE%"
if defined OURS echo It opens these links now:%OURS%
if defined TAKEN echo Another program holds these link types:%TAKEN%
echo To make tamblo the default: Settings ^> Apps ^> Default apps ^> tamblo (or: Choose defaults by link type).
rem Recent Windows 11 opens tamblo's own page with the query, older ones the list.
if defined SETTINGS start "" "ms-settings:defaultapps?registeredAppUser=tamblo" >nul 2>&1
exit /b 0

:missing
echo register-handler: no such file: "%EXE%" 1>&2
exit /b 1

:failed
echo register-handler: could not write the registration 1>&2
exit /b 1

rem The console's code page and the ANSI one, for writing the file.
:querycodepages
>>"%CHECKS%" echo ==C
>>"%CHECKS%" chcp
>>"%CHECKS%" echo ==A
>>"%CHECKS%" reg query "HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Nls\CodePage" /v ACP 2>nul
exit /b 0

rem What else the vendor key holds, and whether the RegisteredApplications
rem value is there to be removed.
:queryvendor
>>"%CHECKS%" echo ==V
>>"%CHECKS%" reg query "HKEY_CURRENT_USER\Software\tamblo" /s 2>nul
>>"%CHECKS%" echo ==RA
>>"%CHECKS%" reg query "HKEY_CURRENT_USER\Software\RegisteredApplications" /v tamblo 2>nul
exit /b 0

rem The two scheme keys of %1 in the checks.
:query
>>"%CHECKS%" echo ==U %1
>>"%CHECKS%" reg query "%USER%\%1" /s 2>nul
>>"%CHECKS%" echo ==R %1
>>"%CHECKS%" reg query "HKEY_CLASSES_ROOT\%1" /s 2>nul
exit /b 0

rem The registration's keys and values, into the file to import.
:add
for %%c in (%CLASSES%) do call :progid %%c
>>"%REGFILE%" echo [%APPKEY%\Capabilities]
>>"%REGFILE%" echo "ApplicationName"="tamblo"
>>"%REGFILE%" echo "ApplicationDescription"="Hands call links to the phone program"
>>"%REGFILE%" echo [%APPKEY%\Capabilities\URLAssociations]
for %%s in (%SCHEMES%) do >>"%REGFILE%" echo "%%s"="%PROGID%"
>>"%REGFILE%" echo [HKEY_CURRENT_USER\Software\RegisteredApplications]
>>"%REGFILE%" echo "tamblo"="Software\\tamblo\\tamblo\\Capabilities"
for %%s in (%SCHEMES%) do call :scheme %%s
exit /b 0

rem What the registration wrote and nothing else, as deletions.
:remove
for %%s in (%SCHEMES%) do for %%c in (%CLASSES%) do call :unscheme %%c %%s
for %%c in (%CLASSES%) do call :unprogid %%c
if defined HASRA >>"%REGFILE%" echo [HKEY_CURRENT_USER\Software\RegisteredApplications]
if defined HASRA >>"%REGFILE%" echo "tamblo"=-
>>"%REGFILE%" echo [-%APPKEY%]
if not defined VENDORLEFT >>"%REGFILE%" echo [-HKEY_CURRENT_USER\Software\tamblo]
exit /b 0

rem ROOT becomes the classes root named %1: U the user's, R HKEY_CLASSES_ROOT.
:root
set "ROOT=HKEY_CLASSES_ROOT"
if "%1"=="U" set "ROOT=%USER%"
exit /b 0

rem The ProgID under the classes root %1.
:progid
call :root %1
>>"%REGFILE%" echo [%ROOT%\%PROGID%]
>>"%REGFILE%" echo @="tamblo call link"
>>"%REGFILE%" echo "URL Protocol"=""
>>"%REGFILE%" echo [%ROOT%\%PROGID%\DefaultIcon]
>>"%REGFILE%" echo @="%EXEREG%,0"
>>"%REGFILE%" echo [%ROOT%\%PROGID%\shell\open\command]
>>"%REGFILE%" echo @="\"%EXEBARE%\" \"%%1\""
exit /b 0

:unprogid
call :root %1
>>"%REGFILE%" echo [-%ROOT%\%PROGID%]
exit /b 0

rem The scheme %1 under every classes root, unless a key of it holds
rem something of another program (see :judge).
:scheme
if defined F_%1 set "TAKEN=%TAKEN% %1"
if defined F_%1 exit /b 0
for %%c in (%CLASSES%) do call :schemekeys %%c %1
set "OURS=%OURS% %1"
exit /b 0

:schemekeys
call :root %1
>>"%REGFILE%" echo [%ROOT%\%2]
>>"%REGFILE%" echo @="URL:%2"
>>"%REGFILE%" echo "URL Protocol"=""
>>"%REGFILE%" echo [%ROOT%\%2\shell\open\command]
>>"%REGFILE%" echo @="\"%EXEBARE%\" \"%%1\""
exit /b 0

rem The scheme key %2 under root %1 goes only while it holds something of
rem ours and nothing else.
:unscheme
if not defined O_%1_%2 exit /b 0
if defined F_%1_%2 exit /b 0
call :root %1
>>"%REGFILE%" echo [-%ROOT%\%2]
exit /b 0

rem One line L of the checks, by the block "==<what>" it is in. A scheme key
rem is ours where each of its keys is the key itself, shell, shell\open or
rem shell\open\command, and each of its values is the name "URL:<scheme>",
rem "URL Protocol" empty, or the command that this registration writes or the
rem ProgID held; anything else there (another name, a verb, an icon, a value)
rem belongs to another program: F_<scheme> and F_<root>_<scheme> are set; the
rem scheme is then written nowhere, and not removed from that root.
rem O_<root>_<scheme>: that root holds a value of ours.
:judge
set "L=%L:"=#%"
if "%L:~0,2%"=="==" goto judgeblock
if "%BLOCK%"=="C" goto judgecp
if "%BLOCK%"=="W" if "%L:~0,5%"=="HKEY_" set "WINE=1"
if "%BLOCK%"=="A" for /f "tokens=1,3" %%a in ("%L%") do if "%%a"=="ACP" set "ACP=%%b"
if "%BLOCK%"=="P" call :default
if "%BLOCK%"=="V" goto judgevendor
if "%BLOCK%"=="RA" if "%L:~0,4%"=="    " set "HASRA=1"
if not "%BLOCK%"=="U" if not "%BLOCK%"=="R" exit /b 0
if "%L:~0,5%"=="HKEY_" goto judgekey
if not "%L:~0,4%"=="    " exit /b 0
rem A value of the scheme key, or of its command key.
if /i "%L%"=="    URL Protocol    REG_SZ    " if "%SUB%"=="key" goto judgeours
if not "%SUB%"=="key" if not "%SUB%"=="command" goto judgeother
call :default
if /i "%DATA%"=="URL:%SCHEME%" if "%SUB%"=="key" goto judgeours
if "%SUB%"=="command" if "%DATA%"=="%NOW%" goto judgeours
if "%SUB%"=="command" if "%DATA%"=="%PREV%" goto judgeours
goto judgeother

:judgeblock
set "SUB="
set "SCHEME="
for /f "tokens=1,2" %%a in ("%L:~2%") do (
    set "BLOCK=%%a"
    set "SCHEME=%%b"
)
exit /b 0

rem chcp's one line ends in the number of the code page.
:judgecp
for /f "tokens=2 delims=:" %%c in ("%L%") do for /f "tokens=1 delims=. " %%d in ("%%c") do set "OLDCP=%%d"
exit /b 0

:judgekey
if "%BLOCK%"=="U" (set "HEAD=%USER%\%SCHEME%") else set "HEAD=HKEY_CLASSES_ROOT\%SCHEME%"
set "SUB="
if /i "%L%"=="%HEAD%" set "SUB=key"
if /i "%L%"=="%HEAD%\shell" set "SUB=shell"
if /i "%L%"=="%HEAD%\shell\open" set "SUB=open"
if /i "%L%"=="%HEAD%\shell\open\command" set "SUB=command"
if not defined SUB goto judgeother
exit /b 0

:judgeours
set "O_%BLOCK%_%SCHEME%=1"
exit /b 0

:judgeother
set "F_%SCHEME%=1"
set "F_%BLOCK%_%SCHEME%=1"
exit /b 0

rem The vendor key may go when it holds nothing but our application's key.
:judgevendor
if "%L:~0,4%"=="    " goto judgevendorvalue
if not "%L:~0,5%"=="HKEY_" exit /b 0
set "INAPP="
if /i "%L%"=="%APPKEY%" set "INAPP=1"
if /i "%L:~0,41%"=="%APPKEY%\" set "INAPP=1"
if /i not "%L%"=="HKEY_CURRENT_USER\Software\tamblo" if not defined INAPP set "VENDORLEFT=1"
exit /b 0
:judgevendorvalue
if not defined INAPP set "VENDORLEFT=1"
exit /b 0

rem DATA becomes the text of a default REG_SZ value on line L (reg names the
rem default value in the system's language, always in brackets), or "-";
rem in the ProgID's block that text becomes PREV.
:default
set "DATA=-"
set "REST=-"
if not "%L:~4,1%"=="(" exit /b 0
for /f "tokens=1* delims=)" %%a in ("%L%") do set "REST=%%b"
if not "%REST:~0,14%"=="    REG_SZ    " exit /b 0
set "DATA=%REST:~14%"
if "%BLOCK%"=="P" set "PREV=%DATA%"
exit /b 0
