#!/usr/bin/env bash
# The message boxes' tests of the Windows window (Win32Messages in
# win32_dialogs_test.exe), run by wine_dialogs.sh in its prefix and on its
# display, with what a Windows program cannot make itself: devices of nuvsim
# on Linux ptys linked as COM ports and, with --mounts (inside a user and mount
# namespace of its own), a read-only and an almost full tmpfs.
#   tests/windows/wine_messages.sh BUILD_DIR LINUX_BIN SCRATCH_DIR [--mounts] [gtest arguments...]
set -euo pipefail

build=$1 linux_bin=$2 scratch=$3
shift 3
mounts=""
if [ "${1:-}" = --mounts ]; then
    mounts=1
    shift
fi
wine=/usr/lib/wine/wine64
: "${WINEPREFIX:?WINEPREFIX names the prefix}" "${DISPLAY:?DISPLAY names the display}"

windows_path() { "$wine" winepath -w "$1" 2>/dev/null; }

devices=()
cleanup() {
    [ ${#devices[@]} -eq 0 ] || kill "${devices[@]}" 2>/dev/null || true
    timeout 20 wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

# Starts nuvsim with the device $1 on a pty, linked as the prefix's port $2
# (com5): once the prefix's server runs, since wine's mount manager makes its
# com links anew when the server starts.
start_device() { # device port
    local out=$scratch/nuvsim.$2
    "$linux_bin/nuvsim" "$1" --pty >"$out" 2>"$out.err" &
    devices+=($!)
    local pty=""
    for _ in $(seq 100); do
        pty=$(head -n 1 "$out" 2>/dev/null || true)
        [ -n "$pty" ] && break
        sleep 0.1
    done
    [ -n "$pty" ] || { echo "nuvsim gave no pty: $(cat "$out.err")" >&2; return 1; }
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/$2"
}

"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
timeout 30 wineserver -w >/dev/null 2>&1 || timeout 20 wineserver -k >/dev/null 2>&1
wineserver -p >/dev/null 2>&1 # one server for the whole run: the links below stay
"$wine" cmd /c exit >/dev/null 2>&1
# COM6: a device that hangs up in the middle of its first test.
start_device 'kv318-text?tests=20&stop-after=3000' com6
vars=(NUV_TEST_GONE_PORT=COM6)
if [ -n "$mounts" ]; then
    # COM5: a device that another program holds, exclusively (TIOCEXCL): a
    # refusal that root outside a namespace of its own would not meet.
    start_device 'kv318-text?tests=2' com5
    python3 - "$(readlink "$WINEPREFIX/dosdevices/com5")" "$scratch/held" <<'PY' &
import fcntl, os, signal, sys, termios
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
fcntl.ioctl(fd, termios.TIOCEXCL)
open(sys.argv[2], "w").close()
signal.pause()
PY
    devices+=($!)
    for _ in $(seq 100); do
        [ -e "$scratch/held" ] && break
        sleep 0.1
    done
    vars+=(NUV_TEST_BUSY_PORT=COM5)
    ro=$scratch/read-only full=$scratch/full
    mkdir -p "$ro" "$full"
    mount -t tmpfs -o size=4m tmpfs "$ro"
    mkdir "$ro/nuv"
    mount -o remount,ro "$ro"
    mount -t tmpfs -o size=256k tmpfs "$full"
    vars+=(NUV_TEST_READ_ONLY_DIR="$(windows_path "$ro/nuv")" NUV_TEST_FULL_DIR="$(windows_path "$full")")
fi
echo "==> the message boxes on a desktop of 1024x768 at 96 dpi: $*"
env "${vars[@]}" timeout 600 "$wine" "$build/bin/win32_dialogs_test.exe" \
    --gtest_filter='Win32Messages.*' "$@"
