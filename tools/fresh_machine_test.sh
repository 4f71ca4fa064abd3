#!/usr/bin/env bash
# `./run test` on a fresh machine, as a new user runs it there: a new copy of a
# Debian system of this machine's release (debootstrap) with none of the
# project's packages, a user with sudo, for each run a clean clone of the branch
# main (the later runs keep the packages the first one installed),
# /proc, /sys, /dev, /dev/pts, /dev/shm and /tmp of this machine (with
# NUV_FRESH_TMPFS=1 a /tmp of its own on a tmpfs, as many systems have it).
#   sudo tools/fresh_machine_test.sh WORK_DIR RUN...
# RUN is one of
#   plain     as a machine just booted: its automatic updates hold the package
#             manager (an apt-get update as root) when ./run starts
#   one-font  with a fontconfig that offers one font family only (DejaVu Sans)
#   loaded    while 15 busy processes load the machine
# WORK_DIR/base is made once; each run leaves WORK_DIR/RUN.log (all it printed)
# and a line in WORK_DIR/results.txt: the run, its seconds, the machine's load
# average before and after, and the last line of ./run test.
# NUV_FRESH_REPO names the repository to clone (default: this checkout's),
# NUV_FRESH_BRANCH its branch (default: main). NUV_FRESH_KEEP=1 runs again in the
# system the last call left (its packages installed) instead of a new copy.
set -euo pipefail

[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, mount, chroot)" >&2; exit 2; }
[ $# -ge 2 ] || { sed -n '2,20p' "$0" >&2; exit 2; }
work=$(mkdir -p "$1" && cd "$1" && pwd)
shift
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
repo=${NUV_FRESH_REPO:-$top}
branch=${NUV_FRESH_BRANCH:-main}
export NUV_FRESH_TMPFS=${NUV_FRESH_TMPFS:-}
user=technik

# The Debian archive this machine installs from, and its release.
. /etc/os-release
release=$VERSION_CODENAME
mirror_of() { # path below the host, "debian" or "debian-security"
    { grep -rhoE "https?://[^ ]+/$1/?( |\$)" /etc/apt/sources.list /etc/apt/sources.list.d/ \
        2>/dev/null || true; } | head -n 1 | tr -d ' '
}
mirror=$(mirror_of debian)
security=$(mirror_of debian-security)
[ -n "$mirror" ] || { echo "no Debian mirror in /etc/apt/sources.list*" >&2; exit 1; }

make_base() {
    [ -x "$work/base/bin/bash" ] && return 0
    command -v debootstrap >/dev/null ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap
    rm -rf "$work/base.new"
    # git to clone, sudo for the new user, locales as an installed system has.
    debootstrap --include=git,sudo,ca-certificates,locales "$release" "$work/base.new" "$mirror"
    mv "$work/base.new" "$work/base"
}

# A copy of the base with the archive's updates listed and a user.
make_root() { # root
    local root=$1
    rm -rf "$root"
    cp -a "$work/base" "$root"
    {
        echo "deb $mirror $release main"
        echo "deb $mirror $release-updates main"
        [ -z "$security" ] || echo "deb $security $release-security main"
    } >"$root/etc/apt/sources.list"
    cp /etc/resolv.conf /etc/hosts /etc/hostname "$root/etc/"
    chroot "$root" useradd --create-home --shell /bin/bash "$user"
    echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
    chmod 0440 "$root/etc/sudoers.d/$user"
}

clone() { # root
    rm -rf "$1/home/$user/nuv"
    git clone --quiet --no-hardlinks --branch "$branch" "$repo" "$1/home/$user/nuv"
    chroot "$1" chown -R "$user:$user" "/home/$user/nuv"
}

# A fontconfig of one family: DejaVu Sans (fonts-dejavu-core, which ./run installs).
one_font_config() { # root: prints the file's path inside the root
    local dir=/home/$user/one-font
    mkdir -p "$1$dir/fonts"
    ln -sf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$1$dir/fonts/"
    ln -sf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf "$1$dir/fonts/"
    cat >"$1$dir/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>$dir/fonts</dir>
  <cachedir>$dir/cache</cachedir>
</fontconfig>
EOF
    chroot "$1" chown -R "$user:$user" "$dir"
    echo "$dir/fonts.conf"
}

# Runs the command in the root, in a mount namespace of its own: the binds end
# with it, and nothing of this machine's is left mounted in the copy.
in_root() { # root, command...
    local root=$1
    shift
    unshare --mount --propagation private -- bash -c '
        root=$1; shift
        for fs in proc sys dev dev/pts dev/shm tmp; do mount --bind "/$fs" "$root/$fs"; done
        [ -z "$NUV_FRESH_TMPFS" ] || mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
        exec chroot "$root" "$@"' in_root "$root" "$@"
}

busy=()
stop_busy() {
    local pid
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
    busy=()
}
trap stop_busy EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }

one_run() { # name
    local name=$1 root=$work/root env=()
    clone "$root"
    case $name in
    plain) ;;
    one-font) env+=("FONTCONFIG_FILE=$(one_font_config "$root")") ;;
    loaded)
        for _ in $(seq 15); do
            yes >/dev/null &
            busy+=($!)
        done
        ;;
    *)
        echo "unknown run $name (plain, one-font, loaded)" >&2
        return 2
        ;;
    esac
    local log=$work/$name.log before start status=0
    before=$(load)
    start=$SECONDS
    {
        echo "== $name: $(date -u +%FT%TZ), $branch at $(git -c safe.directory='*' -C "$root/home/$user/nuv" log -1 --format='%h %s')"
        local updates=""
        if [ "$name" = plain ]; then
            # What a desktop's automatic updates do after boot.
            in_root "$root" apt-get update -q >"$work/$name.apt-update.log" 2>&1 &
            updates=$!
            sleep 1
        fi
        if [ "$name" = one-font ]; then
            # What the programs find: one family only, where the machine has more.
            echo "== the machine's font families: $(in_root "$root" fc-list : family | sort -u | wc -l)"
            echo "== with ${env[*]}:"
            in_root "$root" su - "$user" -c "env ${env[*]} fc-list"
        fi
        in_root "$root" su - "$user" -c \
            "cd nuv && env ${env[*]} ${NUV_JOBS:+NUV_JOBS=$NUV_JOBS} ./run test" || status=$?
        [ -z "$updates" ] || wait "$updates" || true
        echo "== exit status $status"
    } >"$log" 2>&1 || true
    local seconds=$((SECONDS - start))
    stop_busy
    local last
    last=$(grep -E '^(PASSED|FAILED):' "$log" | tail -n 1)
    printf '%s\t%ss\tload %s -> %s\t%s\n' "$name" "$seconds" "$before" "$(load)" \
        "${last:-no last line, see $log}" | tee -a "$work/results.txt"
}

make_base
[ -n "${NUV_FRESH_KEEP:-}" ] && [ -d "$work/root/home/$user" ] || make_root "$work/root"
for run in "$@"; do one_run "$run"; done
