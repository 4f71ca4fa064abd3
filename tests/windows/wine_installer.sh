#!/usr/bin/env bash
# The installer under wine, as hospital IT runs it: a silent per-machine
# install, a reception by the installed kv318com.exe from a simulated KV318 on a
# pty (linked as COM5 of the wine prefix) into C:\NUV\, a silent uninstall that
# takes the programs and the shortcut and leaves C:\NUV\ with the files.
#   tests/windows/wine_installer.sh LINUX_BIN_DIR WINDOWS_BUILD_DIR
set -euo pipefail

linux_bin=$(cd "$1" && pwd)
windows_build=$(cd "$2" && pwd)
msi=$(ls "$windows_build"/nuv-*.msi | head -n 1)
wine=/usr/lib/wine/wine64
scratch=$(mktemp -d /tmp/nuv-win32-installer.XXXXXX)
# LC_ALL: wine names files in the locale's character set; UTF-8 has every name.
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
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
    echo "installer test: $*" >&2
    exit 1
}

drive_c=$WINEPREFIX/drive_c
programs=$drive_c/Program\ Files/NUV
# The machine's Start menu on Windows (ALLUSERS=1); wine's msiexec puts the
# shortcut into the user's one.
shortcut_name='Microsoft/Windows/Start Menu/Programs/NUV Data Transmision.lnk'
find_shortcut() {
    local place
    for place in "$drive_c/ProgramData/$shortcut_name" \
        "$drive_c/users/${USER:-}/AppData/Roaming/$shortcut_name" \
        "$drive_c/users/$(id -un)/AppData/Roaming/$shortcut_name"; do
        [ -f "$place" ] && echo "$place" && return
    done
    return 0
}

"$(dirname "$0")/make_wine_prefix.sh" "$WINEPREFIX" >"$scratch/prefix.log" 2>&1 ||
    { cat "$scratch/prefix.log" >&2; exit 1; }

timeout 120 "$wine" msiexec /i "$("$wine" winepath -w "$msi" 2>/dev/null)" /qn ||
    fail "msiexec /i failed ($?)"
for program in kv318com.exe kv318com-window.exe kv318dos.exe; do
    [ -f "$programs/$program" ] || fail "Program Files\\NUV\\$program is not installed"
done
shortcut=$(find_shortcut)
[ -n "$shortcut" ] || fail "the Start-menu shortcut is missing"
[ -d "$drive_c/NUV" ] || fail "C:\\NUV\\ was not created"
# The station's service is a feature of its own (ADDLOCAL=Complete,Station).
if timeout 30 "$wine" reg query 'HKLM\System\CurrentControlSet\Services\NUVStation' \
    >"$scratch/reg.out" 2>&1; then
    fail "the default install registered the station's service"
fi
[ ! -e "$programs/Station" ] || fail "the default install holds the station's program"
echo "installed: $(cd "$programs" && echo *), the Start-menu shortcut, C:\\NUV\\"

# The simulated KV318 on a pty, the pty as COM5, COM5 as the program's COM1.
device='kv318-text?tests=2&seed=5'
"$linux_bin/nuvsim" "$device" --stream-out "$scratch/stream"
"$linux_bin/nuvsim" "$device" --pty --linger-ms 2000 >"$scratch/pty" &
sim_pid=$!
for _ in $(seq 100); do
    [ -s "$scratch/pty" ] && break
    sleep 0.1
done
pty=$(head -n 1 "$scratch/pty")
[ -c "$pty" ] || fail "nuvsim made no pty"
ln -sf "$pty" "$WINEPREFIX/dosdevices/com5"
NUV_COM1=COM5 timeout 120 "$wine" 'C:\Program Files\NUV\kv318com.exe' receive kv318 --save \
    >"$scratch/receive.out" 2>&1 || {
    cat "$scratch/receive.out"
    fail "the installed kv318com.exe receive failed"
}
log=$(find "$drive_c/NUV" -maxdepth 1 -iname 'mini000w.log' | head -n 1)
[ -n "$log" ] || fail "no MINI000W.LOG in C:\\NUV\\"
cmp "$log" "$scratch/stream" || fail "C:\\NUV\\MINI000W.LOG differs from the stream"
text=$(find "$drive_c/NUV" -maxdepth 1 -iname 'mini000w.txt' | head -n 1)
[ -s "$text" ] || fail "no MINI000W.TXT in C:\\NUV\\"
echo "received into C:\\NUV\\: $(cd "$drive_c/NUV" && echo *), the log equal to the stream"

timeout 120 "$wine" msiexec /x "$("$wine" winepath -w "$msi" 2>/dev/null)" /qn ||
    fail "msiexec /x failed ($?)"
for program in kv318com.exe kv318com-window.exe kv318dos.exe; do
    [ ! -e "$programs/$program" ] || fail "Program Files\\NUV\\$program is still there"
done
[ -z "$(find_shortcut)" ] || fail "the Start-menu shortcut is still there"
cmp "$log" "$scratch/stream" || fail "the uninstall changed the received log"
[ -s "$text" ] || fail "the uninstall took the text file"
echo "uninstalled: the programs and the shortcut are gone, C:\\NUV\\ keeps its files"
