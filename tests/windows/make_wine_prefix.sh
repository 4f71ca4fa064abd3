#!/usr/bin/env bash
# Makes a wine prefix that is the same on every machine, for the Windows tests
# and the screenshots:
#   tests/windows/make_wine_prefix.sh PREFIX
# wineboot alone leaves C:\windows\Fonts empty here (without 32-bit wine its
# setup stops at syswow64's rundll32), and wine then draws "MS Sans Serif" with
# whatever sans font the host's fontconfig offers and the caption buttons
# without Marlett. The fonts wine ships (fonts-wine: MS Sans Serif, Tahoma,
# Marlett, System, ...) go into C:\windows\Fonts, where the prefix finds them
# before any of the host's; the dialogs then measure the same everywhere.
set -euo pipefail

prefix=${1:?usage: make_wine_prefix.sh PREFIX}
wine=${NUV_WINE:-/usr/lib/wine/wine64}
fonts=/usr/share/wine/fonts

for font in ms_sans_serif.ttf tahoma.ttf marlett.ttf; do
    [ -f "$fonts/$font" ] || {
        echo "wine's $font is not in $fonts: install the Debian package fonts-wine" >&2
        exit 1
    }
done

rm -rf "$prefix"
# Wine names files in the locale's character set: UTF-8 has every Windows name.
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} LC_ALL=C.UTF-8
timeout 120 "$wine" wineboot -i
timeout 60 "${NUV_WINESERVER:-wineserver}" -w
cp "$fonts"/*.ttf "$fonts"/*.fon "$prefix/drive_c/windows/Fonts/"
