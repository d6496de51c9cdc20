#!/usr/bin/env bash
# The trace of a run, as an integrator reads it with WINEDEBUG=+debugstr:
# each step is one "tamblo: " line, and the run still ends with exit code 0.
# Usage: trace_test.sh <folder holding tamblo.exe>
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
dist=$1
work=$(mktemp -d "$BUILD/trace.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$dist/tamblo.exe" "$work/"
failures=0

# run <expected lines...> -- <arguments>: every expected line must appear.
run() {
    local expected=()
    while [ "$1" != -- ]; do expected+=("$1"); shift; done
    shift
    local out rc
    out=$(cd "$work" && WINEDEBUG=-all,+debugstr wine tamblo.exe "$@" 2>&1)
    rc=$?
    local trace
    trace=$(printf '%s\n' "$out" | sed -n 's/.*OutputDebugStringA "\(tamblo: .*\)\\n"$/\1/p')
    if [ $rc != 0 ]; then
        echo "FAIL: tamblo.exe $* exited with $rc"; failures=$((failures + 1))
    fi
    for line in "${expected[@]}"; do
        if ! printf '%s\n' "$trace" | grep -qxF -- "$line"; then
            echo "FAIL: tamblo.exe $*: no trace line: $line"
            printf '%s\n' "$trace" | sed 's/^/    /'
            failures=$((failures + 1))
        fi
    done
}

base='QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3'
run 'tamblo: url \"+123\", query \"PHONEID=2\"' 'tamblo: kind call' 'tamblo: code 0, text \"+123\"' \
    "tamblo: phone id 2, channel ${base}_2" 'tamblo: send 1' 'tamblo: phone exe \"\"' -- 'callto://+123?PHONEID=2'
run 'tamblo: url \"x\", no query' 'tamblo: kind hang up' 'tamblo: code 1, text \"\"' "tamblo: phone id 0, channel $base" \
    'tamblo: no phone start for this kind' -- 'HANGUP://x'
run 'tamblo: kind mute' 'tamblo: code 2, text \"1\"' "tamblo: phone id 7, channel ${base}_7" -- 'mute://1?PHONEID=7'
run 'tamblo: kind call' 'tamblo: code 0, text \"file:x\"' -- 'callto:file:x'
run 'tamblo: kind none' -- 'xyz:123'
run 'tamblo: mode quit' -- /quit 'callto:1'
run 'tamblo: mode restart' 'tamblo: refused: no pid' -- /restart 'callto:1'
run 'tamblo: kind file' 'tamblo: write mode append' 'tamblo: wrote 10 bytes' -- 'FILE:trace.log' 'WRITE:one line'
run 'tamblo: mode url, parameter 1 \"callto:1\"' 'tamblo: kind call' -- 'callto:1' /restart /pid=1 /exe=tamblo.exe
run 'tamblo: refused: exe is not a bare file name' -- /restart /pid=1 '/exe=..\x.exe'
# A phone's name and folder outside printable ASCII are escaped as every
# line is, in UTF-8 as the paths in tamblo.exe's folder are (the start
# fails: no such file).
printf '[COMMON]\r\nExeName=T\xe9l\xe9phone\\phone.exe\r\n' >"$work/tamblo.ini"
run 'tamblo: phone exe \"T\\xC3\\xA9l\\xC3\\xA9phone\\x5Cphone.exe\"' 'tamblo: gave up' -- 'callto:1?PHONEID=3'
rm -f "$work/tamblo.ini"
# A link's password is *** in the debugger's lines as well.
run 'tamblo: url \"u:***@h\", no query' 'tamblo: code 2, text \"u:***@h\"' -- 'mute:u:secret@h'
out=$(cd "$work" && WINEDEBUG=-all,+debugstr wine tamblo.exe 'sip:u:secret@h' 2>&1)
if printf '%s\n' "$out" | grep -q secret; then
    echo "FAIL: the password of sip:u:secret@h is in the debugger's lines"; failures=$((failures + 1))
fi
if [ "$(cat "$work/trace.log")" != $'one line\r' ]; then
    echo "FAIL: the file command did not write its line"; failures=$((failures + 1))
fi
[ $failures = 0 ] && echo "all trace checks passed"
exit $((failures > 0))
