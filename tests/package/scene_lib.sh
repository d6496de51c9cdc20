# Shared by the package scenes: each scene runs real msiexec under Wine in a
# prefix of its own, a clone of the ready prefix (build/wine-ready, made
# once with wineboot), so that no installation of one scene is seen by
# another. Sourced; the scene calls scene_begin <name> first and ends with
# scene_end, which ends the scene's wineserver and says how it went.
#   Usage of a scene: <scene>.sh <folder of the packages>
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/lib.sh"
packages=$(cd "$1" && pwd)
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
# check <what> <command...>: ok when the command succeeds, else FAIL.
check() { local what=$1; shift; if "$@"; then ok "$what"; else fail "$what"; fi; }
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# The ready prefix that every scene copies: the one that the test sets clone
# too (made first when there is none; under its lock, as the sets make it).
scene_base() {
    mkdir -p "$BUILD/scene-wine"
    (flock 9 && WINEPREFIX=$READY_PREFIX ensure_wine_prefix >/dev/null) 9>"$READY_PREFIX.lock"
    echo "$READY_PREFIX"
}

# scene_begin <name>: the scene's own prefix, fresh; again later for a
# fresh one in the same scene.
scene_begin() {
    local name=$1 base
    for p in "$packages"/*.msi; do [ -f "$p" ] && break; echo "no packages in $packages: tests/package/build_packages.sh makes them (scripts/test runs it)"; exit 77; done
    base=$(scene_base)
    export WINEPREFIX=$BUILD/scene-wine/$name
    WINEPREFIX=$WINEPREFIX wineserver -k >/dev/null 2>&1 || true
    clone_wine_prefix "$base" "$WINEPREFIX"
    if [ -z "${LOGS:-}" ]; then
        LOGS=$BUILD/scene-wine/$name.logs
        rm -rf "$LOGS"; mkdir -p "$LOGS"
    fi
    wineserver -p </dev/null >/dev/null 2>&1
    echo "-- a fresh prefix"
    DRIVE=$WINEPREFIX/drive_c
    USER_PROGRAMS=$DRIVE/users/$(id -un)/AppData/Local/Programs
    MACHINE_PROGRAMS="$DRIVE/Program Files (x86)"
    trap scene_cleanup EXIT
}
scene_cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    [ "$failures" = 0 ] && rm -rf "$WINEPREFIX"
}
scene_end() {
    if [ "$failures" = 0 ]; then echo "all passed"; exit 0; fi
    echo "$failures failed (verbose logs of msiexec in ${LOGS#$root/}; the prefix is kept in ${WINEPREFIX#$root/})"
    exit 1
}

# msi <log name> <msiexec arguments...>: runs msiexec silently (unless the
# arguments give a UI level) with a verbose log in LAST_LOG; its exit code
# in MSI_RC. Wine hands a Windows exit code to Unix modulo 256 (1603 comes
# as 67, 3010 as 194): the scenes compare codes so.
MSI_N=0 LAST_LOG= MSI_RC=
msi() {
    local name=$1 ui=/qn a; shift
    for a in "$@"; do case $a in /q*) ui= ;; esac; done
    MSI_N=$((MSI_N + 1))
    LAST_LOG=$LOGS/$MSI_N-${name// /-}.log
    MSI_RC=0
    wine msiexec "$@" $ui /l*v "$(winpath "$LAST_LOG")" </dev/null >/dev/null 2>&1 || MSI_RC=$?
}
# expect_msi <Windows exit code> <log name> <arguments...>
expect_msi() {
    local want=$1 name=$2; shift 2
    msi "$name" "$@"
    if [ "$MSI_RC" = $((want % 256)) ]; then ok "$name: msiexec $* ended with $want"
    else fail "$name: msiexec $* ended with $MSI_RC (modulo 256), not $want"; fi
}
# log_says <text> [-a <text>]: a line of the verbose log of the last msiexec
# holds the text (and the other).
log_says() {
    local lines
    lines=$(tr -d '\r\000' <"$LAST_LOG" | grep -F -- "$1")
    [ -n "$lines" ] && { [ "${2:-}" != -a ] || grep -qF -- "$3" <<<"$lines"; }
}
# product_code <package>: the ProductCode of a package file.
product_code() { msiinfo export "$packages/$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
# file_version <path>: the version of a program, a.b.c.d.
file_version() {
    python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); i=d.find(struct.pack("<I",0xFEEF04BD)); ms,ls=struct.unpack_from("<II",d,i+8); print(f"{ms>>16}.{ms&65535}.{ls>>16}.{ls&65535}")' "$1" 2>/dev/null || echo "<none>"
}
pkg() { winpath "$packages/$1"; }

# reg_value <key> <value name or "" for the default> [32|64]: the data, or <missing>.
reg_value() {
    local key=$1 name=$2 view=${3:-32} out
    if [ -z "$name" ]; then out=$(wine reg query "$key" /ve /reg:$view 2>/dev/null </dev/null)
    else out=$(wine reg query "$key" /v "$name" /reg:$view 2>/dev/null </dev/null); fi
    [ $? = 0 ] || { echo "<missing>"; return; }
    printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^    [^ ].*    REG_[A-Z_]*    //p' | head -n 1
}
reg_key_exists() { wine reg query "$1" /reg:${2:-32} </dev/null >/dev/null 2>&1; }
# uninstall_entries: the DisplayName of every Apps & features entry, one a line.
uninstall_entries() {
    for root in HKLM HKCU; do for view in 32 64; do
        wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s /v DisplayName /reg:$view \
            </dev/null 2>/dev/null
    done; done | tr -d '\r' | sed -n 's/^    DisplayName    REG_SZ    //p' | sort -u
}
# installed_product <product code>: the product has an Apps & features entry.
installed_product() {
    local root view
    for root in HKLM HKCU; do for view in 32 64; do
        wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" /reg:$view \
            </dev/null >/dev/null 2>&1 && return 0
    done; done
    return 1
}
# not <command...>: succeeds when the command fails.
not() { ! "$@"; }
# click <link>: opens the link through the shell, as a browser would.
# (Wine's start takes no title: start "" <link> finds no file.)
click() { wine start "$1" </dev/null >/dev/null 2>&1; }
# wait_for_line <file> <line> [seconds]
wait_for_line() {
    local file=$1 line=$2 t=${3:-20}
    for _ in $(seq $((t * 10))); do
        [ -f "$file" ] && tr -d '\r' <"$file" | grep -qxF "$line" && return 0
        sleep 0.1
    done
    return 1
}
