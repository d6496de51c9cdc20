# Shared by the scripts: project paths, package installation and the private
# headless Wine prefix inside the build folder.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build
export WINEPREFIX=${WINEPREFIX:-$BUILD/wine}
# The prefix that is made once and cloned for every set of tests and every
# prefix group; nothing runs in it.
READY_PREFIX=${READY_PREFIX:-$BUILD/wine-ready}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

PACKAGES="cmake ninja-build make g++ clang libclang-rt-14-dev googletest g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
binutils-mingw-w64-i686 wine wine32:i386 wine64 locales time wixl msitools osslsigncode openssl python3"

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# Installs whatever of the packages is missing (a no-op when all are there).
ensure_packages() {
    local missing=()
    for p in $PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} = 0 ] && return 0
    echo "installing: ${missing[*]}"
    dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The Japanese locale lets tests run Wine with the Shift-JIS ANSI code page.
ensure_locale() {
    locale -a 2>/dev/null | grep -qi '^ja_JP.utf8$' && return 0
    as_root sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
}

# A private prefix with the null graphics driver: no display is needed.
ensure_wine_prefix() {
    [ -f "$WINEPREFIX/.tamblo-ready" ] && return 0
    echo "creating Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.tamblo-ready"
}

# One server for a whole run. Wine's own services live as long as the
# server: they are started here, on /dev/null, so that they never hold a
# test's output open. The argument is a program of ours that makes a window.
# A server that runs already (one left by an interrupted run) is used as it is.
start_wine() {
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wine "$1" /quit </dev/null >/dev/null 2>&1 || true
}

# The desktop process ends a second after the last process on the desktop,
# and the next window brings up a new one that inherits that window's
# standard error. hold_desktop <holddesktop.exe> keeps one process on the
# desktop, started on /dev/null, until stop_wine ends it by its id (kept in
# the prefix as .desktop-holder); it returns once the holder is on the
# desktop, and fails when it is not there within a minute.
hold_desktop() {
    local ready=$WINEPREFIX/.desktop-ready
    rm -f "$ready"
    (cd "$WINEPREFIX" && exec wine "$1" .desktop-ready </dev/null >/dev/null 2>&1) &
    echo $! >"$WINEPREFIX/.desktop-holder"
    for _ in $(seq 600); do
        [ -f "$ready" ] && { rm -f "$ready"; return 0; }
        sleep 0.1
    done
    echo "the desktop holder did not come up in $WINEPREFIX" >&2
    return 1
}

# The id of this prefix's desktop holder while it runs (a process of this
# prefix by that id, not another that got the id later); fails otherwise.
desktop_holder() {
    local pid
    pid=$(cat "$WINEPREFIX/.desktop-holder" 2>/dev/null) || return 1
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || return 1
    echo "$pid"
}

# Ends this prefix's desktop holder, its wineserver and everything it runs,
# nothing else.
stop_wine() {
    local holder
    if holder=$(desktop_holder); then
        kill "$holder" 2>/dev/null || true
    fi
    rm -f "$WINEPREFIX/.desktop-holder"
    wineserver -k >/dev/null 2>&1 || true
}

# clone_wine_prefix <ready prefix> <new prefix>: a prefix of its own in about
# a second. Wine only reads its system folder, so those files are hard links
# (copies across file systems); its settings files (*.ini) and everything
# else (the registry, the user folders) are copies.
clone_wine_prefix() {
    local from=$1 to=$2 f
    rm -rf "$to"
    mkdir -p "$to/drive_c"
    (cd "$from" && tar --exclude=./drive_c/windows --exclude=./.desktop-holder --exclude=./.tamblo-ready -cf - .) |
        (cd "$to" && tar -xf -)
    cp -a --link "$from/drive_c/windows" "$to/drive_c/" 2>/dev/null ||
        { rm -rf "$to/drive_c/windows"; cp -a "$from/drive_c/windows" "$to/drive_c/"; }
    for f in "$to"/drive_c/windows/*.ini; do
        cp -p "$f" "$f.copy" && mv "$f.copy" "$f"
    done
    touch "$to/.tamblo-ready"
}

# use_wine_prefix <prefix> <holddesktop.exe> <program>: makes <prefix> a
# clone of the ready prefix ($READY_PREFIX, made first when there is none)
# when it is none yet, and starts its server (with <program>, see start_wine)
# and desktop holder when they do not run. Under a lock: the tests that share
# a prefix may start together.
use_wine_prefix() {
    local prefix=$1 holder=$2 program=$3
    (
        flock 9
        export WINEPREFIX=$prefix
        if [ ! -f "$prefix/.tamblo-ready" ]; then
            (flock 8 && WINEPREFIX=$READY_PREFIX ensure_wine_prefix) 8>"$READY_PREFIX.lock"
            clone_wine_prefix "$READY_PREFIX" "$prefix"
        fi
        # The server and the holder outlive the lock: they must not hold it.
        if ! desktop_holder >/dev/null; then
            start_wine "$program" 9>&-
            hold_desktop "$holder" 9>&-
        fi
    ) 9>"$prefix.lock"
}

# stop_wine_prefixes <prefix>...: stop_wine for each of them that exists.
stop_wine_prefixes() {
    local prefix
    for prefix in "$@"; do
        [ -d "$prefix" ] && WINEPREFIX=$prefix stop_wine
    done
    return 0
}

# sample_phone_log <folder of a sample phone, as a Unix path>: the Unix path
# of its log in the profile of $WINEPREFIX's user (%LOCALAPPDATA%\tamblo
# sample phone\<folder's name>-<hash>.log, samplephone/sample-phone.cpp):
# the folder as Wine names it (C: the prefix's drive_c, Z: the rest), in
# code page 1252.
sample_phone_log() {
    python3 - "$1" "$WINEPREFIX" "$(id -un)" <<'PY'
import os, sys
folder, prefix, user = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2]), sys.argv[3]
drive = prefix + "/drive_c"
win = ("C:" + folder[len(drive):] if folder.startswith(drive + "/") else "Z:" + folder).replace("/", "\\") + "\\"
h = 2166136261
for b in win.encode("cp1252", "replace"):
    h = ((h ^ (b - 32 if 97 <= b <= 122 else b)) * 16777619) & 0xFFFFFFFF
print(f"{drive}/users/{user}/AppData/Local/tamblo sample phone/{os.path.basename(folder)}-{h:08x}.log")
PY
}

# configure_and_build <dir> <extra cmake args...>: configures <dir> (only when
# it was configured otherwise or never; the build itself configures again
# when a CMake file changed) and builds it, or BUILD_TARGETS of it.
# Ninja: it keeps every core busy across the targets, and a build with
# nothing to do is over in a moment. A folder made by another generator is
# configured afresh.
configure_and_build() {
    local dir=$1 args; shift
    args=$(printf '%s\n' "$ROOT" "TAMBLO_VERSION=${TAMBLO_VERSION:-}" Ninja "$@")
    if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir/.configured-with" 2>/dev/null)" != "$args" ]; then
        rm -f "$dir/.configured-with"
        grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt" 2>/dev/null || rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
        cmake -G Ninja -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
        printf '%s\n' "$args" >"$dir/.configured-with"
    fi
    cmake --build "$dir" -j"$(nproc)" "${BUILD_TARGETS[@]}"
}
