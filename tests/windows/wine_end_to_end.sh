#!/usr/bin/env bash
# The Windows programs end to end under wine, against the Linux build on the
# same streams (and Ctrl-C during a reception): nuvsim plays a device on a Linux pty, the pty is linked as a
# COM port of the wine prefix, and kv318com.exe receive / kv318dos.exe /1 take
# it as a Windows program takes a real port. The files they write are compared
# byte for byte with the stream and with what the Linux programs write.
#
# usage: wine_end_to_end.sh LINUX_BIN WINDOWS_BIN WORK_DIR
# WINEPREFIX must name a prefix made by make_wine_prefix.sh.
set -euo pipefail

linux_bin=$1
windows_bin=$2
work=$3
wine=${NUV_WINE:-/usr/lib/wine/wine64}
wineserver=${NUV_WINESERVER:-/usr/lib/wine/wineserver64}
: "${WINEPREFIX:?WINEPREFIX names the prefix}"
# LC_ALL: wine names files in the locale's character set; UTF-8 has every name.
export WINEDEBUG=${WINEDEBUG:--all} LC_ALL=C.UTF-8
deadline_s=120 # one program run; a hang fails the case instead of the whole run

failures=0
fail() {
    printf 'FAIL %s: %s\n' "$case_name" "$*"
    failures=$((failures + 1))
}

# Z:\ is the Linux root in a wine prefix.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Starts nuvsim on a pty for $1 (options of nuvsim after $2) and sets sim_pid and
# pty to the slave's path.
start_device() {
    local out=$case_dir/nuvsim.$2.out
    "$linux_bin/nuvsim" "$1" --pty "${@:3}" >"$out" 2>"$case_dir/nuvsim.$2.err" &
    sim_pid=$!
    pty=
    for _ in $(seq 100); do
        pty=$(head -n 1 "$out" 2>/dev/null || true)
        [ -n "$pty" ] && return 0
        sleep 0.1
    done
    fail "nuvsim gave no pty: $(cat "$case_dir/nuvsim.$2.err")"
    return 1
}

# Waits (with a deadline) for the device to finish after the program closed the port.
stop_device() {
    for _ in $(seq 100); do
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
}

# Makes the pty port $1 (com1, com5) of the prefix. Wine's mount manager
# builds com1..com4 from the machine's serial ports when the prefix's server
# starts: the server runs for the whole test (see below), so the links made
# after its start stay.
link_port() {
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/$1"
}

# The same transmission through the Linux and the Windows program.
# receive_both CASE DEVICE EXIT-STATUS LOG-SKIP PROGRAM-ARGS...
# (LOG-SKIP: bytes of the stream's start that the log leaves out)
receive_both() {
    case_name=$1
    local device=$2 expected=$3 skip=$4
    shift 4
    case_dir=$work/$case_name
    rm -rf "$case_dir"
    mkdir -p "$case_dir/linux" "$case_dir/windows"
    "$linux_bin/nuvsim" "$device" --stream-out "$case_dir/stream" >/dev/null
    : >"$case_dir/settings.ini"

    start_device "$device" linux || return 0
    local status=0
    NUV_DATA_DIR=$case_dir/linux NUV_INI=$case_dir/settings.ini NUV_STATE_DIR=$case_dir/state \
        NUV_COM1=$pty timeout $deadline_s "$linux_bin/kv318com" receive "$@" \
        >"$case_dir/linux.out" 2>&1 ||
        status=$?
    stop_device
    [ $status -eq "$expected" ] ||
        fail "the Linux kv318com ended with $status: $(tail -n 3 "$case_dir/linux.out")"

    start_device "$device" windows || return 0
    link_port com5
    status=0
    NUV_DATA_DIR=$(windows_path "$case_dir/windows") NUV_INI=$(windows_path "$case_dir/settings.ini") \
        NUV_COM1=COM5 timeout $deadline_s "$wine" "$windows_bin/kv318com.exe" receive "$@" \
        >"$case_dir/windows.out" 2>&1 || status=$?
    stop_device
    [ $status -eq "$expected" ] ||
        fail "kv318com.exe ended with $status: $(tail -n 3 "$case_dir/windows.out")"
    # The port that opened is named as one (wine's list of ports leaves out the linked ones).
    grep -q '^port: COM1 = COM5 (serial port, from NUV_COM1)$' "$case_dir/windows.out" ||
        fail "the port: line misnames the port: $(grep '^port:' "$case_dir/windows.out")"
    # Redirected, the status lines are UTF-8 (the Polish letters intact), as on Linux.
    local saved="Badania zostały zapisane do pliku"
    grep -q "$saved" "$case_dir/linux.out" && ! grep -q "$saved" "$case_dir/windows.out" &&
        fail "the Windows status lines are not the Linux ones in UTF-8"
    compare_outputs "$skip"
}

# Two catalogues of receptions hold the same rows but for the times and the
# device (a pty on Linux, a COM port under wine).
same_catalogue() {
    python3 - "$1" "$2" <<'PY'
import csv, sys
def rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return [[c for i, c in enumerate(r) if i not in (0, 1, 5)] for r in csv.reader(f)]
sys.exit(0 if rows(sys.argv[1]) == rows(sys.argv[2]) else 1)
PY
}

# Every file the Linux program wrote, the Windows one wrote the same; the logs
# hold the stream as received ($1: bytes of the stream's start the log leaves out).
compare_outputs() {
    local skip=$1
    local files
    files=$(cd "$case_dir/linux" && ls -A)
    [ -n "$files" ] || fail "the Linux program wrote no file"
    [ "$files" = "$(cd "$case_dir/windows" && ls -A)" ] || # no temporary left either
        fail "different files: Linux [$files], Windows [$(cd "$case_dir/windows" && ls -A | tr '\n' ' ')]"
    for f in $files; do
        if [ "$f" = transmissions.csv ]; then
            same_catalogue "$case_dir/linux/$f" "$case_dir/windows/$f" ||
                fail "$f differs between Linux and Windows (beyond times and device)"
            continue
        fi
        cmp -s "$case_dir/linux/$f" "$case_dir/windows/$f" || fail "$f differs between Linux and Windows"
        case $f in
        *.LOG | *.log)
            cmp -s <(tail -c +$((skip + 1)) "$case_dir/stream") "$case_dir/windows/$f" ||
                fail "$f is not the stream as sent"
            ;;
        esac
        [ -f "$case_dir/windows/$f" ] &&
            printf '  %s: %s bytes, the same from both\n' "$f" "$(stat -c %s "$case_dir/windows/$f")"
    done
}

# kv318dos /1 through COM1 on both systems, the question answered with t.
dos_both() {
    case_name=$1
    local device=$2
    case_dir=$work/$case_name
    rm -rf "$case_dir"
    mkdir -p "$case_dir/linux" "$case_dir/windows"
    "$linux_bin/nuvsim" "$device" --stream-out "$case_dir/stream" >/dev/null

    start_device "$device" linux || return 0
    local status=0
    printf 't' | NUV_DATA_DIR=$case_dir/linux HOME=$case_dir NUV_COM1=$pty \
        timeout $deadline_s "$linux_bin/kv318dos" /1 >"$case_dir/linux.out" 2>&1 || status=$?
    stop_device
    [ $status -eq 0 ] || fail "the Linux kv318dos ended with $status: $(tail -n 3 "$case_dir/linux.out")"

    start_device "$device" windows || return 0
    link_port com1
    status=0
    printf 't' | NUV_DATA_DIR=$(windows_path "$case_dir/windows") \
        timeout $deadline_s "$wine" "$windows_bin/kv318dos.exe" /1 >"$case_dir/windows.out" 2>&1 ||
        status=$?
    stop_device
    [ $status -eq 0 ] || fail "kv318dos.exe ended with $status: $(tail -n 3 "$case_dir/windows.out")"
    # wine sets windir as every Windows does: the native program is no DOS session.
    ! grep -q 'Sesja DOS' "$case_dir/windows.out" || fail "kv318dos.exe warns of a DOS session"
    compare_outputs 4 # the log starts after the header and the count
}

# Ctrl-C while a reception runs (wine turns SIGINT into the console's Ctrl-C):
# kv318com.exe presses "Break", saves what came, a start of the stream, and ends with 3.
break_windows() {
    case_name=break
    local device='ardo?bytes=100000'
    case_dir=$work/$case_name
    rm -rf "$case_dir"
    mkdir -p "$case_dir/windows"
    "$linux_bin/nuvsim" "$device" --stream-out "$case_dir/stream" >/dev/null
    start_device "$device" windows || return 0
    link_port com5
    NUV_DATA_DIR=$(windows_path "$case_dir/windows") NUV_INI=$(windows_path "$case_dir/settings.ini") \
        NUV_COM1=COM5 "$wine" "$windows_bin/kv318com.exe" receive ardo --save \
        >"$case_dir/windows.out" 2>&1 &
    local program=$!
    for _ in $(seq 100); do # until the first status line shows bytes arriving
        grep -q 'Odebrano' "$case_dir/windows.out" 2>/dev/null && break
        sleep 0.1
    done
    kill -INT $program
    local status=0
    for _ in $(seq 100); do
        kill -0 $program 2>/dev/null || break
        sleep 0.1
    done
    kill -0 $program 2>/dev/null && { kill $program; fail "kv318com.exe did not end on Ctrl-C"; }
    wait $program || status=$?
    stop_device
    [ $status -eq 3 ] || fail "kv318com.exe ended with $status after Ctrl-C, not 3"
    local log=$case_dir/windows/ARDO000W.LOG
    local size
    size=$(stat -c %s "$log" 2>/dev/null || echo 0)
    [ "$size" -gt 0 ] || fail "nothing saved after Ctrl-C"
    cmp -s <(head -c "$size" "$case_dir/stream") "$log" || fail "the saved bytes are not the stream's start"
    printf '  ARDO000W.LOG: %s bytes saved after Ctrl-C, the start of the stream\n' "$size"
}

# Ctrl-C while kv318dos.exe waits for the analyser (one that never sends: it
# wants 1200 bit/s): the run is abandoned and nothing is written.
dos_break_windows() {
    case_name=dos-break
    case_dir=$work/$case_name
    rm -rf "$case_dir"
    mkdir -p "$case_dir/windows"
    start_device 'kv318-text?speed=1200' windows || return 0
    link_port com1
    mkfifo "$case_dir/keys"
    { printf 't' && exec sleep 60; } >"$case_dir/keys" & # the answer, then input that stays open
    local keys=$!
    NUV_DATA_DIR=$(windows_path "$case_dir/windows") "$wine" "$windows_bin/kv318dos.exe" /1 \
        <"$case_dir/keys" >"$case_dir/windows.out" 2>&1 &
    local program=$!
    for _ in $(seq 100); do # until it waits
        grep -q 'oczekiwanie' "$case_dir/windows.out" 2>/dev/null && break
        sleep 0.1
    done
    kill -INT $program
    for _ in $(seq 100); do
        kill -0 $program 2>/dev/null || break
        sleep 0.1
    done
    kill -0 $program 2>/dev/null && { kill $program; fail "kv318dos.exe did not end on Ctrl-C"; }
    wait $program || true
    kill $keys $sim_pid 2>/dev/null || true # the device would hold its stream for ever
    wait $keys $sim_pid 2>/dev/null || true
    grep -q 'Program przerwany przez uzytkownika!' "$case_dir/windows.out" ||
        fail "no word of the break: $(tail -c 200 "$case_dir/windows.out")"
    [ -z "$(ls "$case_dir/windows")" ] || fail "files written after the break: $(ls "$case_dir/windows")"
    printf '  Ctrl-C while kv318dos.exe waits: abandoned, nothing written\n'
}

# A reader of standard output that stalls: a pipe already full, that nobody
# reads until the reception's files are all on the disk. kv318com.exe must
# receive and save meanwhile; then ($1 = drain) the reader drains the pipe and
# finds the kept lines (the warning, both saved: lines, the last line), the
# newest progress in between; or ($1 = break) Ctrl-C gives up on the lines
# that wait and the program ends at once, its files saved. A journal that
# cannot be made gives the warning.
stalled_reader_windows() {
    local mode=$1
    case_name=stalled-reader-$mode
    local device='kv318-text?tests=2'
    case_dir=$work/$case_name
    rm -rf "$case_dir"
    mkdir -p "$case_dir/windows"
    "$linux_bin/nuvsim" "$device" --stream-out "$case_dir/stream" >/dev/null
    : >"$case_dir/settings.ini"
    : >"$case_dir/not-a-directory" # the journal's directory cannot be made under a file
    mkfifo "$case_dir/pipe"
    # The reader: the pipe made one page small and filled, then nothing read
    # until the file "go" appears; then everything, up to the program's end.
    python3 - "$case_dir/pipe" "$case_dir/go" "$case_dir/windows.out" "$deadline_s" <<'PY' &
import fcntl, os, sys, time
pipe, go, out, deadline = sys.argv[1], sys.argv[2], sys.argv[3], time.time() + float(sys.argv[4])
reader = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
filler = os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)
fcntl.fcntl(filler, 1031, 4096)  # F_SETPIPE_SZ
taken = 0
try:
    while True:
        taken += os.write(filler, b"f" * 4096)
except BlockingIOError:
    pass
os.close(filler)
while not os.path.exists(go) and time.time() < deadline:
    time.sleep(0.1)
os.set_blocking(reader, True)
with open(out, "wb") as f:
    data = b""
    while chunk := os.read(reader, 65536):
        data += chunk
    f.write(data[taken:] if data[:taken] == b"f" * taken else b"filler lost\n" + data)
PY
    local reader=$!
    start_device "$device" windows || return 0
    link_port com5
    NUV_DATA_DIR=$(windows_path "$case_dir/windows") NUV_INI=$(windows_path "$case_dir/settings.ini") \
        NUV_STATE_DIR=$(windows_path "$case_dir/not-a-directory/state") NUV_COM1=COM5 \
        "$wine" "$windows_bin/kv318com.exe" receive kv318 --save >"$case_dir/pipe" 2>&1 &
    local program=$!
    local files=""
    for _ in $(seq $((deadline_s * 10))); do # the files, written while nobody reads
        files=$(cd "$case_dir/windows" && ls -A | tr '\n' ' ')
        [ "$files" = "MINI000W.LOG MINI000W.TXT transmissions.csv " ] && break
        kill -0 $program 2>/dev/null || break
        sleep 0.1
    done
    kill -0 $program 2>/dev/null || fail "kv318com.exe ended before its output was read"
    [ "$files" = "MINI000W.LOG MINI000W.TXT transmissions.csv " ] ||
        fail "the files were not written while the reader stalled: [$files]"
    cmp -s "$case_dir/stream" "$case_dir/windows/MINI000W.LOG" || fail "MINI000W.LOG is not the stream"
    if [ "$mode" = break ]; then
        # Ctrl-C while the files are still being finished is not acted on: a
        # user presses it again, so does this, once a second.
        for _ in $(seq 10); do
            kill -INT $program 2>/dev/null || break
            for _ in $(seq 10); do
                kill -0 $program 2>/dev/null || break 2
                sleep 0.1
            done
        done
        kill -0 $program 2>/dev/null && fail "kv318com.exe did not end on Ctrl-C while its lines waited"
    fi
    touch "$case_dir/go"
    local status=0
    for _ in $(seq $((deadline_s * 10))); do
        kill -0 $program 2>/dev/null || break
        sleep 0.1
    done
    kill -0 $program 2>/dev/null && { kill $program; fail "kv318com.exe did not end once read"; }
    wait $program || status=$?
    wait $reader || fail "the reader failed"
    stop_device
    [ $status -eq 0 ] || fail "kv318com.exe ended with $status: $(tail -n 3 "$case_dir/windows.out")"
    if [ "$mode" = break ]; then
        printf '  stalled reader, Ctrl-C: ended at once with its files saved\n'
        return 0
    fi
    local out=$case_dir/windows.out
    grep -q '^warning: the reception runs without its journal' "$out" || fail "the warning is lost"
    [ "$(grep -c '^saved: ' "$out")" -eq 2 ] || fail "not both saved: lines: $(cat "$out")"
    # Standard error has a writer of its own: the warning may come in anywhere
    # among the lines of standard output, whose own order is what counts.
    local last
    last=$(grep -v '^warning: ' "$out" | tail -n 1)
    [[ "$last" == saved:*MINI000W.TXT* ]] || fail "the last line is lost: $last"
    # The progress of the tests gave way while the writer waited: the newest alone.
    [ "$(grep '^Test [0-9]* /only text' "$out")" = "Test 0 /only text, no curves/ ..." ] ||
        fail "not only the newest progress: $(grep '^Test ' "$out" | tr '\n' '|')"
    printf '  stalled reader: files written while it took nothing; then %s lines read, the kept ones among them\n' \
        "$(wc -l <"$out")"
}

# kv318com.exe station on a COM port whose device goes and comes back: nuvsim
# plays one transmission and closes its pty (the adapter pulled out); a new one
# is linked under the same COM port; Ctrl-C between transmissions ends it, status 0.
station_windows() {
    case_name=station
    case_dir=$work/$case_name
    rm -rf "$case_dir"
    mkdir -p "$case_dir/windows"
    local device='kv146?tests=1'
    "$linux_bin/nuvsim" "$device" --stream-out "$case_dir/stream" >/dev/null
    : >"$case_dir/settings.ini"
    start_device "$device" first || return 0
    link_port com6
    NUV_DATA_DIR=$(windows_path "$case_dir/windows") NUV_INI=$(windows_path "$case_dir/settings.ini") \
        NUV_COM1=COM6 "$wine" "$windows_bin/kv318com.exe" station kv146 >"$case_dir/windows.out" 2>&1 &
    local program=$!
    wait_for_line() { # text count
        for _ in $(seq $((deadline_s * 10))); do
            [ "$(grep -c -- "$1" "$case_dir/windows.out" 2>/dev/null || true)" -ge "$2" ] && return 0
            kill -0 $program 2>/dev/null || return 1
            sleep 0.1
        done
        return 1
    }
    wait_for_line ' saved: .*MINI000W.TXT' 1 || fail "no first transmission: $(tail -n 5 "$case_dir/windows.out")"
    # The unplug, once every byte is read: the device held the line until now,
    # since a pty that closes drops what its reader has not taken yet.
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    rm -f "$WINEPREFIX/dosdevices/com6"
    wait_for_line ' device gone: ' 1 || fail "the unplug was not seen: $(tail -n 5 "$case_dir/windows.out")"
    start_device "$device" second || return 0
    link_port com6
    wait_for_line ' device back: ' 1 || fail "the device was not taken back: $(tail -n 5 "$case_dir/windows.out")"
    wait_for_line ' saved: .*MINI001W.TXT' 1 || fail "no second transmission: $(tail -n 5 "$case_dir/windows.out")"
    wait_for_line ' waiting: ' 3 || true
    kill -INT $program 2>/dev/null || true
    local status=0
    for _ in $(seq 100); do
        kill -0 $program 2>/dev/null || break
        sleep 0.1
    done
    kill -0 $program 2>/dev/null && { kill $program; fail "kv318com.exe station did not end on Ctrl-C"; }
    wait $program || status=$?
    stop_device
    [ $status -eq 0 ] || fail "kv318com.exe station ended with $status: $(tail -n 3 "$case_dir/windows.out")"
    for log in MINI000W.LOG MINI001W.LOG; do
        cmp -s <(tail -c +10 "$case_dir/stream") "$case_dir/windows/$log" || fail "$log is not the stream"
    done
    [ "$(grep -c ',complete,' "$case_dir/windows/transmissions.csv")" -eq 2 ] ||
        fail "not two rows: $(cat "$case_dir/windows/transmissions.csv")"
    printf '  station: two transmissions through an unplug, Ctrl-C between them: status 0\n'
}

mkdir -p "$work"
case_name=prefix
start=$(date +%s)
# One server for every program of the test, stopped at the end. A server left by
# earlier programs of the prefix ends first (it does so 3 s after its last one).
timeout 30 "$wineserver" -w || fail "the prefix's wine server does not end"
"$wineserver" -p >/dev/null 2>&1 || fail "no wine server for $WINEPREFIX"
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wine" cmd /c exit >/dev/null 2>&1 || fail "wine does not start in $WINEPREFIX"
receive_both kv318-text 'kv318-text?tests=2' 0 0 kv318 --save
receive_both kv318-binary 'kv318-binary?tests=2&block=100' 0 0 kv318 --save
receive_both kv146 'kv146?tests=1' 0 9 kv146 --save # the log starts after the header
# Ardo ends by the idle stop once its data are complete: status 0.
receive_both ardo 'ardo?bytes=600' 0 0 ardo --idle-stop 1 --save
dos_both kv318dos 'kv318-text?tests=2'
break_windows
dos_break_windows
stalled_reader_windows drain
stalled_reader_windows break
station_windows
# Every reception was saved or abandoned: no journal stays in %LOCALAPPDATA%\NUV.
case_name=journals
for state in "$WINEPREFIX"/drive_c/users/*/AppData/Local/NUV; do
    [ -d "$state" ] || fail "no state directory in %LOCALAPPDATA%"
    [ -z "$(ls -A "$state" 2>/dev/null)" ] || fail "journals left: $(ls -A "$state")"
done
printf 'end-to-end under wine: %d failure(s) in %d s\n' "$failures" $(($(date +%s) - start))
[ $failures -eq 0 ]
