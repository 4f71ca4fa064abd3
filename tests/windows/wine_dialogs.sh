#!/usr/bin/env bash
# Runs the Windows dialog tests under wine on a virtual X display of their own: a
# fresh wine prefix inside the build directory with a virtual desktop (wine then
# draws the dialogs' frames and captions itself, as Windows does), the test
# program, the display closed after.
#   tests/windows/wine_dialogs.sh BUILD_DIR [gtest arguments...]
# Without gtest arguments the progress window's test follows, the placement
# tests run again on a desktop of 1920x1080, and the scaling test at 144 dots
# per inch (150 %). The prefix has wine's own fonts (make_wine_prefix.sh).
# With NUV_SCREENSHOT_DIR set, the screens are saved there as PNG files.
# With NUV_LINUX_BIN naming the Linux build's programs, the message boxes'
# tests (Win32Messages) run last with devices of nuvsim on ptys linked as COM
# ports, and (where the system grants a user namespace) a read-only and an
# almost full tmpfs.
set -euo pipefail

build=$(cd "$1" && pwd)
shift
[ -z "${NUV_LINUX_BIN:-}" ] || NUV_LINUX_BIN=$(cd "$NUV_LINUX_BIN" && pwd)
wine=/usr/lib/wine/wine64
scratch=$(mktemp -d "$build/dialogs.XXXXXX")
# LC_ALL: wine names files in the locale's character set; UTF-8 has every name.
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
xvfb=""

cleanup() {
    timeout 20 wineserver -k 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

shots=""
if [ -n "${NUV_SCREENSHOT_DIR:-}" ]; then
    mkdir -p "$NUV_SCREENSHOT_DIR"
    shots=$scratch/shots
    mkdir -p "$shots"
fi

# A display number no other run holds: the server picks a free one and says it.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -s "$scratch/display" ] || { echo "Xvfb did not start within 10 s" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$scratch/display")

# The test program names a window's place in NAME.rect; the picture of that part
# of the screen (the virtual desktop lies at the display's top left) is NAME.png.
take_pictures() {
    while kill -0 $$ 2>/dev/null; do
        for rect in "$shots"/*.rect; do
            [ -e "$rect" ] || continue
            import -window root "$scratch/screen.png"
            convert "$scratch/screen.png" -crop "$(cat "$rect")" +repage "${rect%.rect}.tmp.png"
            mv "${rect%.rect}.tmp.png" "${rect%.rect}.png"
            rm -f "$rect"
        done
        sleep 0.1
    done
}

"$(dirname "$0")/make_wine_prefix.sh" "$WINEPREFIX" >"$scratch/prefix.log" 2>&1 ||
    { cat "$scratch/prefix.log" >&2; exit 1; }
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1

windows_path() { "$wine" winepath -w "$1" 2>/dev/null; }

# One run of the test program on a virtual desktop of SIZE at DPI dots per inch.
# The desktop process and the system's scaling start with a new wine session.
run_tests() { # program size dpi gtest-arguments...
    local program=$1 size=$2 dpi=$3
    shift 3
    "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$size" /f \
        >/dev/null 2>&1
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
        >/dev/null 2>&1
    timeout 30 wineserver -w || timeout 20 wineserver -k
    echo "==> the dialogs on a desktop of $size at $dpi dpi: $*"
    local vars=(NUV_EXPECT_SCREEN="$size" NUV_EXPECT_DPI="$dpi")
    [ -z "$shots" ] || vars+=(NUV_SCREENSHOT_DIR="$(windows_path "$shots")")
    env "${vars[@]}" timeout 600 "$wine" "$build/bin/$program.exe" "$@"
}

[ -z "$shots" ] || take_pictures &
status=0
# With the Linux build the message boxes' tests run apart, gtest's arguments theirs.
if [ -z "${NUV_LINUX_BIN:-}" ]; then
    run_tests win32_dialogs_test 1024x768 96 "$@" || status=1
elif [ $# -eq 0 ]; then
    run_tests win32_dialogs_test 1024x768 96 --gtest_filter='-Win32Messages.*' || status=1
fi
if [ -n "${NUV_LINUX_BIN:-}" ]; then
    # The mounts are the namespace's own, where the system grants one.
    messages=("$(dirname "$0")/wine_messages.sh" "$build" "$NUV_LINUX_BIN" "$scratch")
    if refused=$(unshare --user --map-root-user --mount true 2>&1); then
        unshare --user --map-root-user --mount "${messages[@]}" --mounts "$@" || status=1
    else
        NUV_TEST_NO_MOUNTS="no user namespace for the mounts: $refused" "${messages[@]}" "$@" ||
            status=1
    fi
fi
if [ $# -eq 0 ]; then
    run_tests win32_progress_test 1024x768 96 || status=1
    run_tests win32_dialogs_test 1920x1080 96 --gtest_filter='*Placed*' || status=1
    run_tests win32_dialogs_test 1024x768 144 --gtest_filter='*Scal*' || status=1
fi

if [ -n "$shots" ]; then
    for png in "$shots"/*.png; do
        [ -e "$png" ] && cp "$png" "$NUV_SCREENSHOT_DIR/"
    done
fi
exit $status
