#!/usr/bin/env bash
# A fresh Debian 12 system in a folder, for checks that must see what a new
# machine sees: nothing installed beyond debootstrap's minimal base and the
# packages named.
#
#   scripts/fresh-root.sh make DIR [PACKAGE...]   make the root in DIR (kept if it exists)
#   scripts/fresh-root.sh run DIR COMMAND...      run COMMAND as root inside DIR
#   scripts/fresh-root.sh remove DIR              unmount what is left and delete DIR
#
# `run` mounts /proc, /sys, /dev, /dev/pts and /dev/shm inside the root for the
# command's time and unmounts them on every way out. The root shares the host's
# network (loopback included) and its name resolution.
set -euo pipefail

usage() {
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

mirror="${FRESH_ROOT_MIRROR:-http://deb.debian.org/debian}"
security="${FRESH_ROOT_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"

# Every mount below DIR, deepest first.
unmount_all() {
    local dir
    dir="$(realpath "$1")"
    findmnt -rn -o TARGET | grep -E "^${dir}(/|$)" | sort -r | while read -r target; do
        umount -l "$target" 2>/dev/null || true
    done
}

make_root() {
    local dir="$1"
    shift
    if [ ! -x "$dir/usr/bin/apt-get" ]; then
        "$(dirname "$0")/install-deps.sh" fresh
        rm -rf "$dir"
        mkdir -p "$dir"
        echo "fresh-root: debootstrap --variant=minbase bookworm $dir"
        debootstrap --variant=minbase bookworm "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1 || {
            tail -20 "$dir.debootstrap.log" >&2
            exit 1
        }
        cat >"$dir/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
        printf '127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n' >"$dir/etc/hosts"
    fi
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
    if [ $# -gt 0 ]; then
        run_in "$dir" env DEBIAN_FRONTEND=noninteractive sh -c \
            'apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@" >/dev/null' \
            sh "$@"
    fi
}

run_in() {
    local dir="$1"
    shift
    [ -x "$dir/usr/bin/apt-get" ] || {
        echo "fresh-root: no root in $dir (make it first)" >&2
        exit 1
    }
    trap 'unmount_all "'"$dir"'"' EXIT
    mount -t proc proc "$dir/proc"
    mount -t sysfs sysfs "$dir/sys"
    mount --bind /dev "$dir/dev"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$dir/dev/pts"
    mount -t tmpfs tmpfs "$dir/dev/shm"
    local status=0
    chroot "$dir" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@" || status=$?
    unmount_all "$dir"
    trap - EXIT
    return $status
}

[ $# -ge 2 ] || usage
[ "$(id -u)" -eq 0 ] || {
    echo "fresh-root: needs root (debootstrap, chroot and mounts)" >&2
    exit 1
}
command="$1"
dir="$2"
shift 2
case "$command" in
    make) make_root "$dir" "$@" ;;
    run)
        [ $# -gt 0 ] || usage
        run_in "$dir" "$@"
        ;;
    remove)
        unmount_all "$dir"
        rm -rf "$dir" "$dir.debootstrap.log"
        ;;
    *) usage ;;
esac
