# Shared by the scripts: project paths, package installation and the private
# headless Wine prefix inside the build folder.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build
export WINEPREFIX=${WINEPREFIX:-$BUILD/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

PACKAGES="cmake make g++ clang libclang-rt-14-dev googletest g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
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
# desktop, started on /dev/null, until stop_wine ends it by its id; it
# returns once the holder is on the desktop.
DESKTOP_HOLDER=
hold_desktop() {
    local ready=$BUILD/holddesktop.ready
    rm -f "$ready"
    (cd "$BUILD" && exec wine "$1" holddesktop.ready </dev/null >/dev/null 2>&1) &
    DESKTOP_HOLDER=$!
    for _ in $(seq 100); do
        [ -f "$ready" ] && break
        sleep 0.1
    done
    rm -f "$ready"
}

# Ends this prefix's wineserver and everything it runs, nothing else.
stop_wine() {
    if [ -n "$DESKTOP_HOLDER" ]; then
        kill "$DESKTOP_HOLDER" 2>/dev/null || true
        wait "$DESKTOP_HOLDER" 2>/dev/null || true
        DESKTOP_HOLDER=
    fi
    wineserver -k >/dev/null 2>&1 || true
}

configure_and_build() {  # dir, extra cmake args...
    local dir=$1; shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)" "${BUILD_TARGETS[@]}"
}
