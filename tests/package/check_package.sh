#!/usr/bin/env bash
# The Debian package as the laboratory's IT gets it, checked without installing
# it on this machine: lintian finds no error; unpacked into a scratch root it
# holds the stripped programs, their manual pages, the desktop entry with an
# absolute Exec, the copyright, the changelog and the station's unit; the unit
# verifies; and the unpacked programs receive from a simulated KV318 (nuvsim on a
# pty, and a sim: port) into a data directory, keeping their settings in
# ~/.config/nuv/ and never beside the programs.
#   tests/package/check_package.sh PACKAGE.deb
set -euo pipefail

deb=$(realpath "$1")
scratch=$(mktemp -d /tmp/nuv-package.XXXXXX)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "package test: $*" >&2
    exit 1
}

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

echo "== unpacking into a scratch root"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
for program in kv318com kv318com-window kv318dos nuvsim; do
    [ -x "$usr/bin/$program" ] || fail "usr/bin/$program is missing"
    file -b "$usr/bin/$program" | grep -q ', stripped' || fail "usr/bin/$program is not stripped"
    [ -f "$usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done
man -l "$usr/share/man/man1/kv318com.1.gz" 2>/dev/null | grep -q 'kv318com export' ||
    fail "the manual page of kv318com does not read"
grep -qx "Exec=/usr/bin/kv318com" "$usr/share/applications/kv318com.desktop" ||
    fail "the desktop entry does not start /usr/bin/kv318com"
[ -f "$usr/share/icons/hicolor/scalable/apps/kv318com.svg" ] || fail "the icon is missing"
doc=$usr/share/doc/nuv-data-transmission
[ -f "$doc/copyright" ] && [ -f "$doc/changelog.gz" ] || fail "copyright or changelog is missing"
unit=$usr/lib/systemd/system/nuv-station@.service
[ -f "$unit" ] || fail "the station's unit is missing"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "Depends lacks the Qt libraries"
dpkg-deb -f "$deb" Depends | grep -q 'xdg-utils' || fail "Depends lacks xdg-utils"

echo "== systemd-analyze verify nuv-station@kv318.service"
# The unit is verified in a root of its own: the package's files, with this
# machine's units for the targets the unit is ordered after.
vroot=$scratch/verify
dpkg-deb -x "$deb" "$vroot"
cp -rn /usr/lib/systemd/system/. "$vroot/usr/lib/systemd/system/"
verify=$(MANPATH=$vroot/usr/share/man systemd-analyze verify --root="$vroot" \
    "$vroot/usr/lib/systemd/system/nuv-station@kv318.service" 2>&1) ||
    fail "systemd-analyze verify failed: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify warns: $verify"

# The unpacked programs, as a user without settings of their own runs them.
home=$scratch/home
mkdir -p "$home"
run_unpacked() {
    env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$@"
}

echo "== a reception from nuvsim on a pty into ~/nuv"
device='kv318-text?tests=2'
"$usr/bin/nuvsim" "$device" --stream-out "$scratch/expected.bin"
mkfifo "$scratch/sim.out"
"$usr/bin/nuvsim" "$device" --pty >"$scratch/sim.out" &
sim_pid=$!
exec 3<"$scratch/sim.out"
read -r pty <&3 || fail "nuvsim gave no pty"
run_unpacked NUV_COM1="$pty" "$usr/bin/kv318com" receive kv318 --save >"$scratch/receive.out" ||
    fail "the reception failed: $(cat "$scratch/receive.out")"
wait "$sim_pid" || true
sim_pid=""
cmp "$home/nuv/MINI000W.LOG" "$scratch/expected.bin" || fail "the log differs from the stream"
[ -s "$home/nuv/MINI000W.TXT" ] || fail "no text file was saved"

echo "== a reception from a sim: port"
run_unpacked NUV_COM1="sim:$device" "$usr/bin/kv318com" receive kv318 --save >/dev/null ||
    fail "the reception from the sim: port failed"
cmp "$home/nuv/MINI001W.LOG" "$scratch/expected.bin" || fail "the second log differs"

echo "== the settings file of an installed program"
settings=$(run_unpacked "$usr/bin/kv318com" ports | sed -n 's/^settings file: \([^ ]*\) .*/\1/p')
[ "$settings" = "$home/.config/nuv/KV318COM.INI" ] ||
    fail "the settings file is '$settings', not in ~/.config/nuv/"
[ -z "$(find "$root" -iname '*.ini')" ] || fail "a settings file appeared among the programs"

echo "package test: the package is sound"
