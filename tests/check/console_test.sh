#!/usr/bin/env bash
# What support sees who types "tamblo.exe /check" at a command prompt: the
# lines in that prompt's console (tamblo has no console window of its own
# and writes into its parent's), and the exit code in %ERRORLEVEL%, the same
# as its last line names. cmd.exe runs under a terminal of its own
# (script(1)), so that Wine gives it a real console.
# Usage: console_test.sh <folder holding tamblo.exe>
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
command -v script >/dev/null || { echo "no script(1) to give cmd.exe a terminal"; exit 77; }
dist=$1
work=$(mktemp -d "$BUILD/check-console.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/R&D (x86)"
cp "$dist/tamblo.exe" "$work/R&D (x86)/"
printf '[COMMON]\r\nExeName=nothere.exe\r\n' >"$work/R&D (x86)/tamblo.ini"
failures=0

# What the console shows, its escapes and line ends removed (the console
# wraps lines at 80 columns).
shown=$(cd "$work/R&D (x86)" &&
    timeout 60 script -qc 'wine cmd /c "tamblo.exe /check callto:1?PHONEID=2 & call echo errorlevel %^ERRORLEVEL%"' \
        /dev/null </dev/null 2>/dev/null | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r\n')
expect() {  # <text the console must show>
    case $shown in
        *"$1"*) ;;
        *) echo "FAIL: the console shows no \"$1\":"; echo "    $shown"; failures=$((failures + 1)) ;;
    esac
}
expect 'the link "callto:1?PHONEID=2": a call on channel 2'
expect 'R&D (x86)\nothere.exe", ExeName of tamblo.ini, cannot be started: not found (error 2)'
code=$(printf '%s' "$shown" | sed -n 's/.*exit code \([0-9]*\)errorlevel.*/\1/p')
[ -n "$code" ] || { echo "FAIL: no exit code line before the prompt's errorlevel:"; echo "    $shown"; failures=$((failures + 1)); }
expect "errorlevel ${code:-?}"

[ $failures = 0 ] && echo "the console of the prompt shows the check's lines and its exit code"
exit $((failures > 0))
