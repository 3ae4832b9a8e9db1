#!/bin/sh
# Runs `make test` as a new user would: on a minimal Debian 12 (debootstrap
# minbase plus git and make), in a fresh clone of the repository.
#
#   tools/fresh-check.sh [compat|classic] [repository] [branch]
#
# compat (the default) tests with sdl12-compat, classic with the classic
# SDL 1.2 library (make test SDL=classic). The repository defaults to the one
# this script is in, the branch to the repository's current one. Needs root
# (debootstrap, chroot, mounts). The minimal system is built once and kept in
# $VARTOK_FRESH_CACHE (default /var/cache/vartok-fresh); each run works in a
# fresh copy of it, removed afterwards (kept with VARTOK_FRESH_KEEP=1). Prints
# the last lines of the test run and exits with the status of make test.
set -eu

library=${1:-compat}
repository=${2:-$(cd "$(dirname "$0")/.." && pwd)}
branch=${3:-}
cache=${VARTOK_FRESH_CACHE:-/var/cache/vartok-fresh}
suite=bookworm

case "$library" in
  compat) make_args="" ;;
  classic) make_args="SDL=classic" ;;
  *) echo "usage: $0 [compat|classic] [repository] [branch]" >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "$0 needs root: debootstrap, chroot and mounts" >&2
  exit 2
fi
for tool in debootstrap git chroot flock; do
  command -v "$tool" >/dev/null || { echo "$0 needs $tool (apt-get install $tool)" >&2; exit 2; }
done

# The Debian mirrors the host's apt uses, else Debian's own.
hostMirror() { # the last part of the path: debian or debian-security
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    sed -n -e "s|^deb  *\(\[[^]]*\]  *\)\{0,1\}\(https\{0,1\}://[^ ]*/$1\)/\{0,1\} .*|\2|p" \
           -e "s|^URIs:  *\(https\{0,1\}://[^ ]*/$1\)/\{0,1\}\$|\1|p" | head -n 1
}
mirror=$(hostMirror debian)
mirror=${mirror:-http://deb.debian.org/debian}
security=$(hostMirror debian-security)
security=${security:-http://deb.debian.org/debian-security}

# The cached minimal system: built once, never run in.
base="$cache/base-$suite"
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # one run builds it; the others wait for it
if [ ! -f "$base/.complete" ]; then
  echo "Building a minimal Debian 12 in $base from $mirror (once)"
  rm -rf "$base.partial"
  debootstrap --variant=minbase --include=git,make "$suite" "$base.partial" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; echo "debootstrap failed (log: $cache/debootstrap.log)" >&2; exit 2; }
  # The suites an installed Debian 12 uses: the release, its updates and security.
  cat >"$base.partial/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
  rm -rf "$base.partial/var/cache/apt/archives/"*.deb
  touch "$base.partial/.complete"
  rm -rf "$base"
  mv "$base.partial" "$base"
fi
flock -u 9
exec 9>&-

root=$(mktemp -d "$cache/run-$library.XXXXXX")
mounted=""
cleanup() {
  for m in $mounted; do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  if [ "${VARTOK_FRESH_KEEP:-0}" = 1 ]; then
    echo "kept: $root"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

cp -a "$base/." "$root/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mountin() { # target, then the mount options and source
  target="$root$1"
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted="$target $mounted"
}
mountin /proc -t proc proc
mountin /sys -t sysfs sysfs
mountin /dev --bind /dev
mountin /dev/pts --bind /dev/pts
mountin /dev/shm -t tmpfs shm

echo "Cloning $repository${branch:+ ($branch)} into the fresh system"
git clone -q ${branch:+--branch "$branch"} "$repository" "$root/root/vartok"
(cd "$root/root/vartok" && git log -1 --format='at %h %s')

log="$root/root/make-test.log"
echo "Running make test $make_args in a minimal Debian 12 ($library SDL 1.2)"
start=$(date +%s)
set +e
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  TERM=dumb sh -c "cd /root/vartok && make test $make_args" >"$log" 2>&1
status=$?
set -e
end=$(date +%s)
cp "$log" "$cache/make-test-$library.log"
echo "----- last lines of make test $make_args"
tail -n 30 "$log"
echo "----- the summary of each ctest run (plain, sanitizer and fuzz trees)"
grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" || true
echo "-----"
echo "make test $make_args: status $status after $((end - start)) s ($library SDL 1.2, minimal Debian 12)"
echo "full log: $cache/make-test-$library.log"
exit $status
