#!/usr/bin/env bash
# File commands against faults that only the Linux side can make, each scene
# with the real program under Wine:
#   full-disk      a small tmpfs, made drive R: of the prefix, filled so that
#                  the next line does not fit: every old byte stays, for an
#                  append and for an overwrite with a longer line, a new log
#                  is not left behind empty, and a shorter line still
#                  replaces a log (needs root to mount; skipped with exit
#                  code 77 otherwise);
#   size-limit     the same faults without root: every run has a limit on the
#                  size of the files it writes (RLIMIT_FSIZE, by prlimit), so
#                  that a write past it fails as on a full disk;
#   killed-runs    appends in four lanes, many runs killed by their pid at
#                  random moments, under a Wine server of their own: every
#                  line of every run that ended is in the files once, each
#                  file in the saved form, no line cut;
#   drive-letters  40 runs on C:\... and 40 on S:\..., one folder: 80 lines;
#   trace-full-disk the trace file on a full disk, under a Wine server of its
#                  own (the switch is read by every run in a prefix): the
#                  runs write their lines and end with exit code 0 within a
#                  moment of the same runs switched off, the trace file
#                  keeps its old bytes (needs root, as full-disk).
# Usage: file_faults.sh <scene> <tamblo.exe to test>
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
scene=$1
work=$(mktemp -d "$BUILD/file-faults.XXXXXX")
cp "$2" "$work/tamblo.exe"
failures=0
cleanup=()
finish() {
    for step in "${cleanup[@]}"; do eval "$step"; done
    [ -n "${KEEP_WORK:-}" ] && return
    rm -rf "$work"
}
trap finish EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
win() { printf 'Z:%s' "${1//\//\\}"; }  # a Linux path as Wine names it

# tamblo.exe FILE:<path> WRITE:<line>, waited for; its exit code.
append() { (cd "$work" && exec wine tamblo.exe "FILE:$1" "WRITE:$2" </dev/null >/dev/null 2>&1); }

# CR LF lines of about $2 bytes into $1; the last line is padded so that the
# file is exactly $2 bytes.
crlf_lines() {
    awk -v bytes="$2" 'BEGIN {
        for (n = 0; written + 80 <= bytes - 40; ++n) { printf "old line %06d %62s\r\n", n, ""; written += 80 }
        printf "%s\r\n", substr(sprintf("%-200s", "last old line"), 1, bytes - written - 2) }' >"$1"
}

# The file holds lines ending in CR LF only, the last one included.
saved_form() {
    local crs lfs ends
    crs=$(tr -cd '\r' <"$1" | wc -c)
    lfs=$(tr -cd '\n' <"$1" | wc -c)
    ends=$(grep -c $'\r$' "$1")
    [ "$crs" = "$lfs" ] && [ "$lfs" = "$ends" ] && { [ ! -s "$1" ] || [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ]; }
}

# small_disk <size> <name> <what the scene is>: a tmpfs of that size mounted
# on $work/disk, unmounted at the end; the scene is skipped where it cannot be.
small_disk() {
    mkdir -p "$work/disk"
    if ! mount -t tmpfs -o size="$1" "$2" "$work/disk" 2>"$work/mount.err"; then
        echo "SKIP: $3: a small tmpfs cannot be mounted here ($(head -1 "$work/mount.err")); run as root"
        exit 77
    fi
    cleanup+=("umount '$work/disk' || umount -l '$work/disk'")
}

# fill_disk: no byte of the disk is left free.
fill_disk() {
    dd if=/dev/zero of="$work/disk/filler" bs=4096 >/dev/null 2>&1
    dd if=/dev/zero of="$work/disk/filler2" bs=1 >/dev/null 2>&1
}

full_disk() {
    local disk=$work/disk
    small_disk 256k tamblo-full-disk "full disk"
    ln -sfn "$disk" "$WINEPREFIX/dosdevices/r:"
    cleanup+=("rm -f '$WINEPREFIX/dosdevices/r:'")
    # A log in the saved form with 6 bytes left in its last page, and one with
    # LF line ends, whose saving anew needs a CR per line; two logs of one
    # and of two pages for the overwrites; then no page is free.
    crlf_lines "$disk/saved.log" $((20 * 4096 - 6))
    crlf_lines "$work/lf.tmp" $((8 * 4096 - 30))
    tr -d '\r' <"$work/lf.tmp" >"$disk/lf.log"
    crlf_lines "$disk/page.log" 4080
    crlf_lines "$disk/pages.log" 8192
    fill_disk
    cp "$disk/saved.log" "$disk/lf.log" "$disk/page.log" "$disk/pages.log" "$work/"
    echo "disk: $(df -k --output=avail "$disk" | tail -1) KiB free"
    local long4 long9
    long4=$(printf 'overwrite of 5000 bytes %4976s' '' | tr ' ' o)
    long9=$(printf 'overwrite of 9000 bytes %8976s' '' | tr ' ' o)
    check_writes "full disk" "$disk" 'R:' <<EOF
saved.log|WRITE:a line of 40 bytes that the disk cannot take|kept
lf.log|WRITE:a line of 40 bytes that the disk cannot take|kept
page.log|OVERWRITE:$long4|kept
pages.log|OVERWRITE:$long9|kept
new.log|WRITE:a line for a new log|none
new.log|OVERWRITE:a line for a new log|none
pages.log|OVERWRITE:a line that fits in the old room|a line that fits in the old room
EOF
}

# No root needed: every run gets a limit of 12 KiB on the size of the files
# it writes, and ignores SIGXFSZ, so that a write past the limit fails (as
# one does on a full disk) instead of ending the run. The logs lie below
# the limit, or one page above it for the shorter line.
size_limit() {
    local dir=$work/limited limit=12288 long13
    mkdir -p "$dir"
    crlf_lines "$dir/saved.log" $((limit - 6))
    crlf_lines "$work/lf.tmp" $((limit - 30))
    tr -d '\r' <"$work/lf.tmp" >"$dir/lf.log"
    crlf_lines "$dir/page.log" 4080
    crlf_lines "$dir/pages.log" $((limit + 4096))
    cp "$dir/saved.log" "$dir/lf.log" "$dir/page.log" "$dir/pages.log" "$work/"
    long13=$(printf 'overwrite of 13000 bytes %12975s' '' | tr ' ' o)
    trap '' XFSZ
    check_writes "size limit" "$dir" "$(win "$dir")" prlimit --fsize=$limit <<EOF
saved.log|WRITE:a line of 40 bytes past the limit|kept
lf.log|WRITE:a line that the limit cannot take once every line ends in CR LF|kept
page.log|OVERWRITE:$long13|kept
new.log|OVERWRITE:$long13|none
pages.log|OVERWRITE:a line that fits in the old room|a line that fits in the old room
EOF
    trap - XFSZ
}

# check_writes <fault> <folder> <its Windows path> [<command to run wine by>...]:
# one run of tamblo.exe for each line of the table on standard input,
# <log>|<parameter 2>|<what is left: kept (the old bytes, as copied into the
# work folder), none (no file) or the line>, its trace read back.
check_writes() {
    local fault=$1 dir=$2 at=$3 log param2 left rc
    shift 3
    while IFS='|' read -r log param2 left; do
        (cd "$work" && WINEDEBUG=-all,+debugstr "$@" wine tamblo.exe "FILE:$at\\$log" "$param2" </dev/null >"$work/trace" 2>&1)
        rc=$?
        [ $rc = 0 ] || fail "$fault, $log ${param2:0:30}: exit code $rc"
        case $left in
        kept | none)
            grep -q 'tamblo: could not write' "$work/trace" || fail "$fault, $log ${param2:0:30}: the trace does not say so" ;;&
        kept) cmp "$dir/$log" "$work/$log" || fail "$fault, $log ${param2:0:30}: the old bytes changed" ;;
        none) [ ! -e "$dir/$log" ] || fail "$fault, $log ${param2:0:30}: an empty file was left behind" ;;
        *) [ "$(cat "$dir/$log")" = "$left"$'\r' ] || fail "$fault, $log ${param2:0:30}: not replaced by the line" ;;
        esac
    done
}

# A prefix of its own, with its own server, for a scene whose kills no other
# test should share: the files of drive C: are hard links to the project's
# prefix (nothing is copied), the settings are copies.
private_wine() {
    local prefix=$work/prefix
    mkdir -p "$prefix/dosdevices"
    cp -p "$WINEPREFIX"/*.reg "$WINEPREFIX/.update-timestamp" "$prefix/"
    cp -al "$WINEPREFIX/drive_c" "$prefix/drive_c"
    ln -s ../drive_c "$prefix/dosdevices/c:"
    ln -s / "$prefix/dosdevices/z:"
    export WINEPREFIX=$prefix
    cleanup=("WINEPREFIX='$prefix' wineserver -k" "${cleanup[@]}")
    start_wine "$work/tamblo.exe"
}

killed_runs() {
    local dir=$work/killed lanes=4 per_lane=55
    private_wine
    mkdir -p "$dir"
    # Just under the rollover, so that the runs roll the log over on the way.
    crlf_lines "$dir/seed" $((1048576 - 40 * 60))
    cp "$dir/seed" "$dir/calls.log"
    local path
    path="$(win "$dir")\\calls.log"
    # How long a run takes here, to kill at moments within it.
    local t0 t1 w dots
    dots=$(printf '%40s' '' | tr ' ' .)
    append "$path" "run warm-0 $dots"
    t0=$(date +%s%N)
    for w in 1 2 3; do append "$path" "run warm-$w $dots"; done
    t1=$(date +%s%N)
    local span=$(((t1 - t0) / 3000000))
    echo "a run takes about $span ms; about half of the runs are killed between 0.3 and 1.3 times that"
    # Each lane keeps its own estimate of a run's time, from its runs that
    # were left alone, so that the kills land within runs whatever the load.
    lane() {
        local l=$1 i pid rc line kill t0 ms=$span
        for ((i = 0; i < per_lane; ++i)); do
            line="run $l-$i $dots"
            kill=$((RANDOM % 2))
            t0=$(date +%s%N)
            (cd "$work" && exec wine tamblo.exe "FILE:$path" "WRITE:$line" </dev/null >"$dir/out$l" 2>&1) &
            pid=$!
            if ((kill)); then
                sleep "$(awk -v s="$ms" -v r=$RANDOM 'BEGIN { printf "%.3f", s * (0.3 + r / 32768) / 1000 }')"
                kill -9 "$pid" 2>/dev/null
            fi
            wait "$pid"
            rc=$?
            ((kill)) || ms=$(((ms + ($(date +%s%N) - t0) / 1000000) / 2))
            # Wine itself may fail to start a program while others are being
            # killed; such a run never reached tamblo and is counted apart.
            ((rc == 1)) && grep -q 'could not be started\|ShellExecuteEx failed' "$dir/out$l" && rc=not-started
            echo "$rc $line"
            if [ "$rc" != 0 ] && [ "$rc" != 137 ]; then sed "s/^/    $line: /" "$dir/out$l" >&3; fi
        done >"$dir/lane$l.rc" 3>>"$dir/odd.out"
    }
    for ((l = 0; l < lanes; ++l)); do lane $l 2>/dev/null & done  # no word of the shell about each kill
    wait
    cat "$dir"/lane*.rc >"$dir/all.rc"
    local ended killed
    ended=$(awk '$1 == 0' "$dir/all.rc" | wc -l)
    killed=$(awk '$1 == 137' "$dir/all.rc" | wc -l)
    echo "$((lanes * per_lane)) runs: $ended ended, $killed killed, $(grep -c '^not-started' "$dir/all.rc") not started by Wine"
    awk '$1 != 0 && $1 != 137 && $1 != "not-started" { print "FAIL: killed runs: " $2 " " $3 " exited with " $1 }' "$dir/all.rc" | grep . &&
        failures=$((failures + 1)) && cat "$dir/odd.out"
    [ "$killed" -gt 0 ] || fail "killed runs: no run was killed"
    local files=("$dir/calls.log" "$dir"/calls_*.log)
    [ ${#files[@]} -ge 2 ] || fail "killed runs: the log never rolled over"
    local seeded=0
    for f in "${files[@]}"; do
        [ -e "$f" ] || continue
        saved_form "$f" || fail "killed runs: $(basename "$f") is not in the saved form"
        cmp -s -n "$(stat -c %s "$dir/seed")" "$f" "$dir/seed" && seeded=$((seeded + 1))
    done
    [ $seeded = 1 ] || fail "killed runs: the old lines are not whole at the start of one file ($seeded)"
    cat "${files[@]}" | tr -d '\r' | grep -v '^old line \|^last old line' >"$dir/added"
    grep -vxE 'run (warm-[0-3]|[0-9]+-[0-9]+) \.{40}' "$dir/added" | head -3 | while read -r bad; do
        echo "FAIL: killed runs: a cut or foreign line: $bad"
    done
    grep -qvxE 'run (warm-[0-3]|[0-9]+-[0-9]+) \.{40}' "$dir/added" && failures=$((failures + 1))
    sort "$dir/added" | uniq -d | head -3 | while read -r twice; do echo "FAIL: killed runs: twice: $twice"; done
    [ -z "$(sort "$dir/added" | uniq -d)" ] || failures=$((failures + 1))
    { awk '$1 == 0 { print $2 " " $3 " " $4 }' "$dir/all.rc"; grep '^run warm' "$dir/added"; } | sort >"$dir/expected"
    sort "$dir/added" >"$dir/present"
    comm -23 "$dir/expected" "$dir/present" | head -3 | while read -r lost; do
        echo "FAIL: killed runs: lost the line of a run that ended: $lost"
    done
    [ -z "$(comm -23 "$dir/expected" "$dir/present")" ] || failures=$((failures + 1))
}

drive_letters() {
    local name=tamblo-drives-$$ dir
    dir=$WINEPREFIX/drive_c/$name
    mkdir -p "$dir"
    cleanup+=("rm -rf '$dir'")
    ln -sfn "$dir" "$WINEPREFIX/dosdevices/s:"
    cleanup+=("rm -f '$WINEPREFIX/dosdevices/s:'")
    crlf_lines "$dir/seed" 300000
    cp "$dir/seed" "$dir/calls.log"
    local pids=() i
    for ((i = 0; i < 80; ++i)); do
        if ((i % 2)); then append "S:\\calls.log" "writer $i" & else append "C:\\$name\\calls.log" "writer $i" & fi
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || fail "drive letters: a run exited with $?"; done
    cmp -s -n "$(stat -c %s "$dir/seed")" "$dir/calls.log" "$dir/seed" || fail "drive letters: the old lines changed"
    saved_form "$dir/calls.log" || fail "drive letters: the log is not in the saved form"
    tail -c +"$(($(stat -c %s "$dir/seed") + 1))" "$dir/calls.log" | tr -d '\r' | sort >"$work/added"
    seq 0 79 | sed 's/^/writer /' | sort >"$work/expected"
    cmp -s "$work/added" "$work/expected" ||
        fail "drive letters: $(wc -l <"$work/added") lines added, not the 80 lines once each"
}

# "<milliseconds> <exit code>" of "$@".
timed() {
    local start rc
    start=$(date +%s%N)
    "$@"
    rc=$?
    echo "$((($(date +%s%N) - start) / 1000000)) $rc"
}

trace_full_disk() {
    local disk=$work/disk
    small_disk 64k tamblo-trace-disk "trace on a full disk"
    private_wine
    ln -sfn "$disk" "$WINEPREFIX/dosdevices/r:"
    crlf_lines "$disk/trace.log" $((4 * 4096 - 6))
    cp "$disk/trace.log" "$work/trace.old"
    fill_disk
    local data off_ms on_ms rc args p1 p2
    data=$(win "$work/data.log")
    for args in "FILE:$data|WRITE:a line" "hangup:?PHONEID=97|"; do
        IFS='|' read -r p1 p2 <<<"$args"
        run() { (cd "$work" && exec wine tamblo.exe "$p1" ${p2:+"$p2"} </dev/null >/dev/null 2>&1); }
        wine reg delete 'HKCU\Software\tamblo' /v TraceFile /f >/dev/null 2>&1
        read -r off_ms rc < <(timed run)
        [ $rc = 0 ] || fail "trace off, $p1: exit code $rc"
        wine reg add 'HKCU\Software\tamblo' /v TraceFile /d 'R:\trace.log' /f >/dev/null 2>&1
        read -r on_ms rc < <(timed run)
        [ $rc = 0 ] || fail "trace on a full disk, $p1: exit code $rc"
        echo "$p1: $off_ms ms off, $on_ms ms with the trace on a full disk"
        [ "$on_ms" -le $((off_ms + 3000)) ] || fail "trace on a full disk, $p1: $on_ms ms against $off_ms ms off"
    done
    wine reg delete 'HKCU\Software\tamblo' /v TraceFile /f >/dev/null 2>&1
    [ "$(cat "$work/data.log")" = $'a line\r\na line\r' ] || fail "trace on a full disk: the file command's lines are not there"
    cmp -s "$disk/trace.log" "$work/trace.old" || fail "trace on a full disk: the trace file's old bytes changed"
}

case $scene in
full-disk) full_disk ;;
size-limit) size_limit ;;
killed-runs) killed_runs ;;
drive-letters) drive_letters ;;
trace-full-disk) trace_full_disk ;;
*) echo "unknown scene $scene"; exit 2 ;;
esac
[ $failures = 0 ] && echo "$scene: all checks passed"
exit $((failures > 0))
