#!/usr/bin/env bash
# Runs the Windows dialog tests under wine on a virtual X display: a fresh wine
# prefix with a virtual desktop (wine then draws the dialogs' frames and
# captions itself, as Windows does), the test program, the display closed after.
#   tests/windows/wine_dialogs.sh BUILD_DIR [gtest arguments...]
# With NUV_SCREENSHOT_DIR set, the screens are saved there as PNG files.
set -euo pipefail

build=$(cd "$1" && pwd)
shift
wine=/usr/lib/wine/wine64
scratch=${NUV_SCRATCH:-$(mktemp -d /tmp/nuv-win32-dialogs.XXXXXX)}
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

cleanup() {
    WINEPREFIX=$WINEPREFIX timeout 20 wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

shots=${NUV_SHOTS:-}
if [ -z "$shots" ] && [ -n "${NUV_SCREENSHOT_DIR:-}" ]; then
    mkdir -p "$NUV_SCREENSHOT_DIR"
    shots=$scratch/shots
    mkdir -p "$shots"
fi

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

run_in_display() {
    timeout 60 "$wine" wineboot -i >/dev/null 2>&1
    timeout 60 wineserver -w
    # Every window on one virtual desktop of 1024x768.
    "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f \
        >/dev/null 2>&1
    # The desktop process of this session started before the setting: a new session.
    timeout 30 wineserver -w || timeout 20 wineserver -k
    local args=("$@")
    if [ -n "$shots" ]; then
        take_pictures &
        NUV_SCREENSHOT_DIR=$("$wine" winepath -w "$shots" 2>/dev/null) \
            timeout 600 "$wine" "$build/bin/win32_dialogs_test.exe" "${args[@]}"
    else
        timeout 600 "$wine" "$build/bin/win32_dialogs_test.exe" "${args[@]}"
    fi
}
# The script itself runs again inside the display, for the part that needs it.
if [ "${NUV_IN_DISPLAY:-}" = 1 ]; then
    trap - EXIT
    run_in_display "$@"
    exit
fi
status=0
NUV_IN_DISPLAY=1 NUV_SCRATCH=$scratch NUV_SHOTS=$shots \
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$build" "$@" || status=$?

if [ -n "$shots" ]; then
    for png in "$shots"/*.png; do
        [ -e "$png" ] && cp "$png" "$NUV_SCREENSHOT_DIR/"
    done
fi
exit $status
