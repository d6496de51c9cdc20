#!/usr/bin/env bash
# What a user sees who types "tamblo.exe /register" at a command prompt: the
# lines in that prompt's console (a program without a console window of its
# own writes into its parent's), and the exit code in %ERRORLEVEL%. cmd.exe
# runs under a terminal of its own (script(1)), so that Wine gives it a real
# console.   Usage: console_test.sh <folder holding tamblo.exe>
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
command -v script >/dev/null || { echo "no script(1) to give cmd.exe a terminal"; exit 77; }
dist=$1
work=$(mktemp -d "$BUILD/console.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/R&D (x86)"
cp "$dist/tamblo.exe" "$work/R&D (x86)/"
failures=0

# prompt <folder> <command line for cmd.exe>: what the console shows, its
# escapes and line ends removed (the console wraps lines at 80 columns).
prompt() {
    (cd "$work/$1" && timeout 60 script -qc "wine cmd /c \"$2\"" /dev/null </dev/null 2>/dev/null) |
        sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r\n'
}
expect() {  # <what the console shows> <text it must hold>
    case $1 in
        *"$2"*) ;;
        *) echo "FAIL: the console shows no \"$2\":"; echo "    $1"; failures=$((failures + 1)) ;;
    esac
}

report='& call echo exit code %^ERRORLEVEL%'
shown=$(prompt 'R&D (x86)' "tamblo.exe /register $report")
expect "$shown" 'tamblo.exe is registered for this user: "'
expect "$shown" 'R&D (x86)\tamblo.exe"'
expect "$shown" 'These link types open tamblo now: callto2 callto sip2 sip tel phone kalvo virid'
expect "$shown" 'Default apps > tamblo'
expect "$shown" 'exit code 0'
shown=$(prompt 'R&D (x86)' "tamblo.exe /unregister $report")
expect "$shown" 'tamblo is no longer registered for this user.'
expect "$shown" 'exit code 0'
mkdir -p "$work/50% off"
cp "$dist/tamblo.exe" "$work/50% off/"
shown=$(prompt '50% off' "tamblo.exe /register $report")
expect "$shown" 'holds a percent sign'
expect "$shown" 'nothing was changed'
expect "$shown" 'exit code 1'

[ $failures = 0 ] && echo "the console of the prompt shows the registration's lines and its exit code"
exit $((failures > 0))
