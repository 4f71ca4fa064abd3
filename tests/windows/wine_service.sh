#!/usr/bin/env bash
# The station as a Windows service under wine, as hospital IT sets it up: the
# installer's Station feature (ADDLOCAL) registers the service NUVStation without
# starting it; with its port set in the settings beside the service's program,
# `sc start` starts it, it receives a simulated KV318 on a pty (linked as COM5 of
# the prefix) into C:\NUV\ and writes its diary to C:\NUV\station.log; `sc stop`
# ends it as SIGTERM does; the uninstall removes the service and its program and
# leaves C:\NUV\ with the files.
#   tests/windows/wine_service.sh LINUX_BIN_DIR WINDOWS_BUILD_DIR
set -euo pipefail

linux_bin=$(cd "$1" && pwd)
windows_build=$(cd "$2" && pwd)
msi=$(ls "$windows_build"/nuv-*.msi | head -n 1)
wine=/usr/lib/wine/wine64
scratch=$(mktemp -d /tmp/nuv-win32-service.XXXXXX)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY NUV_DATA_DIR NUV_INI
for n in 1 2 3 4 5 6 7 8 9; do unset "NUV_COM$n"; done
sim_pid=""

cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
    timeout 20 wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "service test: $*" >&2
    if [ -f "$diary" ]; then
        echo "the diary:" >&2
        cat "$diary" >&2
    fi
    exit 1
}

drive_c=$WINEPREFIX/drive_c
station_dir=$drive_c/Program\ Files/NUV/Station
diary=$drive_c/NUV/station.log

# Wine's programs speak into files here, never into a pipe: the services they
# start keep what the first one inherited open, so a pipe would never end.
run_wine() { # timeout-seconds, program and arguments...
    local seconds=$1
    shift
    timeout "$seconds" "$wine" "$@" >"$scratch/wine.out" 2>&1
}
service_state() {
    run_wine 30 sc query NUVStation || return 0
    tr -d '\r' <"$scratch/wine.out" | sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'
}
# Waits until the service is in the state, at most tenths tenths of a second;
# state holds the last answer.
wait_for_state() { # state, tenths
    for _ in $(seq "$2"); do
        state=$(service_state)
        [ "$state" = "$1" ] && return 0
        sleep 0.1
    done
    return 0
}
# Waits (at most a minute) until the station's process of this prefix has ended:
# it reports itself stopped just before it ends, and a program still running
# is a file the uninstall cannot remove.
wait_for_station_exit() {
    local pid
    for _ in $(seq 600); do
        local running=""
        for pid in $(pgrep -f 'Station.kv318com.exe' || true); do
            tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
                running=$pid
        done
        [ -z "$running" ] && return 0
        sleep 0.1
    done
    fail "the station's process $running did not end after it stopped"
}
# Waits (at most a minute) until the diary holds a line matching the pattern.
wait_for_diary() { # pattern, what it means
    for _ in $(seq 600); do
        grep -q "$1" "$diary" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "the diary never said $2"
}

# A wine server that stays: wine ends the services when the last program of
# the prefix has ended, which between two commands of this test would be a stop
# that no service manager of Windows makes.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 || fail "wineserver -p failed"
timeout 120 "$wine" wineboot -i >/dev/null 2>&1

msi_path=$("$wine" winepath -w "$msi" 2>/dev/null)
run_wine 120 msiexec /i "$msi_path" /qn ADDLOCAL=Complete,Station ||
    fail "msiexec /i ADDLOCAL=Complete,Station failed: $(cat "$scratch/wine.out")"
[ -f "$station_dir/kv318com.exe" ] || fail "Program Files\\NUV\\Station\\kv318com.exe is missing"
# Wine's service manager starts no service after msiexec has installed one
# (ERROR_SERVICE_DATABASE_LOCKED) until it is started again: the reboot.
timeout 20 wineserver -k
wineserver -p >/dev/null 2>&1 || fail "wineserver -p failed"
# The service manager of a prefix just booted answers once it has loaded its
# services.
wait_for_state STOPPED 300
[ "$state" = STOPPED ] || fail "the service after the install is '$state', not registered and stopped"
echo "installed with the station: NUVStation registered, $state"

# From a console the service's entry point says what it is for.
if run_wine 30 "$station_dir/kv318com.exe" --service station kv318; then
    fail "kv318com.exe --service in a console did not fail"
fi
grep -q 'is for the service manager' "$scratch/wine.out" ||
    fail "kv318com.exe --service in a console said: $(cat "$scratch/wine.out")"

# A diary that cannot be opened (a directory has its name) stops the service
# at its start with the system's reason as its exit code.
mkdir "$drive_c/NUV/station.log"
run_wine 60 sc start NUVStation || true
wait_for_state STOPPED 300
tr -d '\r' <"$scratch/wine.out" | grep -q 'WIN32_EXIT_CODE *: *5 ' ||
    fail "a diary that cannot be opened: $(tr -d '\r' <"$scratch/wine.out")"
rmdir "$drive_c/NUV/station.log"
echo "a diary that cannot be opened: the service stopped with exit code 5 (access denied)"

# The station's port: COM5, the simulated KV318's pty.
printf '[Communication]\r\nCOM=5\r\n' >"$station_dir/KV318COM.INI"
device='kv318-text?tests=2&seed=7'
"$linux_bin/nuvsim" "$device" --stream-out "$scratch/stream"
"$linux_bin/nuvsim" "$device" --pty >"$scratch/pty" 2>"$scratch/nuvsim.err" &
sim_pid=$!
for _ in $(seq 100); do
    [ -s "$scratch/pty" ] && break
    sleep 0.1
done
pty=$(head -n 1 "$scratch/pty")
[ -c "$pty" ] || fail "nuvsim made no pty"
ln -sf "$pty" "$WINEPREFIX/dosdevices/com5"

run_wine 60 sc start NUVStation || fail "sc start failed: $(cat "$scratch/wine.out")"
wait_for_diary 'saved: .*MINI000W\.TXT' "that it saved the text file"
log=$(find "$drive_c/NUV" -maxdepth 1 -iname 'mini000w.log' | head -n 1)
[ -n "$log" ] || fail "no MINI000W.LOG in C:\\NUV\\"
cmp "$log" "$scratch/stream" || fail "C:\\NUV\\MINI000W.LOG differs from the stream"
grep -q 'saved: .*MINI000W\.LOG' "$diary" || fail "the diary does not name the saved log"
state=$(service_state)
[ "$state" = RUNNING ] || fail "the station after a transmission is '$state', not running"
echo "received into C:\\NUV\\: $(cd "$drive_c/NUV" && echo *), the log equal to the stream"

# Stopped as by SIGTERM between transmissions: at once, cleanly.
run_wine 60 sc stop NUVStation || fail "sc stop failed: $(cat "$scratch/wine.out")"
wait_for_state STOPPED 600
[ "$state" = STOPPED ] || fail "the station did not stop ($state)"
tr -d '\r' <"$scratch/wine.out" | grep -q 'WIN32_EXIT_CODE *: *0 ' ||
    fail "the station stopped with an error: $(tr -d '\r' <"$scratch/wine.out")"
wait_for_station_exit
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
echo "stopped: $state, exit code 0, the process ended"

run_wine 120 msiexec /x "$msi_path" /qn || fail "msiexec /x failed: $(cat "$scratch/wine.out")"
[ ! -e "$station_dir/kv318com.exe" ] || fail "the station's program is still there"
# The service's key: the service manager's own list, which sc query may not
# have loaded yet.
if run_wine 30 reg query 'HKLM\System\CurrentControlSet\Services\NUVStation'; then
    fail "the service is still registered after the uninstall"
fi
cmp "$log" "$scratch/stream" || fail "the uninstall changed the received log"
[ -s "$diary" ] || fail "the uninstall took the diary"
echo "uninstalled: the service and its program are gone, C:\\NUV\\ keeps the files and the diary"
echo "the diary:"
sed 's/^/  /' "$diary"
