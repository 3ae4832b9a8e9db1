# Shared by tools/fresh-check.sh and tools/deb-check.sh (sourced, not run):
# a minimal Debian 12 (debootstrap minbase plus git and make), built once and
# kept in $VARTOK_FRESH_CACHE (default /var/cache/vartok-fresh), and fresh
# copies of it to work in, with /proc, /sys and /dev mounted, removed when
# the script ends (kept with VARTOK_FRESH_KEEP=1). Needs root.

fresh_cache=${VARTOK_FRESH_CACHE:-/var/cache/vartok-fresh}
fresh_suite=bookworm

fresh_need_root() { # the script's name, then the tools it needs besides these
  script=$1
  shift
  if [ "$(id -u)" -ne 0 ]; then
    echo "$script needs root: debootstrap, chroot and mounts" >&2
    exit 2
  fi
  for tool in debootstrap chroot flock "$@"; do
    command -v "$tool" >/dev/null || { echo "$script needs $tool (apt-get install $tool)" >&2; exit 2; }
  done
}

# The Debian mirrors the host's apt uses, else Debian's own.
fresh_host_mirror() { # the last part of the path: debian or debian-security
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    sed -n -e "s|^deb  *\(\[[^]]*\]  *\)\{0,1\}\(https\{0,1\}://[^ ]*/$1\)/\{0,1\} .*|\2|p" \
           -e "s|^URIs:  *\(https\{0,1\}://[^ ]*/$1\)/\{0,1\}\$|\1|p" | head -n 1
}

# Builds the cached minimal system once ($fresh_cache/base-bookworm); it is
# never run in. Other runs wait for the one that builds it.
fresh_base() {
  mirror=$(fresh_host_mirror debian)
  mirror=${mirror:-http://deb.debian.org/debian}
  security=$(fresh_host_mirror debian-security)
  security=${security:-http://deb.debian.org/debian-security}
  fresh_base_dir="$fresh_cache/base-$fresh_suite"
  mkdir -p "$fresh_cache"
  exec 9>"$fresh_cache/.lock"
  flock 9
  if [ ! -f "$fresh_base_dir/.complete" ]; then
    echo "Building a minimal Debian 12 in $fresh_base_dir from $mirror (once)"
    rm -rf "$fresh_base_dir.partial"
    debootstrap --variant=minbase --include=git,make "$fresh_suite" "$fresh_base_dir.partial" "$mirror" \
      >"$fresh_cache/debootstrap.log" 2>&1 ||
      { tail -n 20 "$fresh_cache/debootstrap.log" >&2; echo "debootstrap failed (log: $fresh_cache/debootstrap.log)" >&2; exit 2; }
    # The suites an installed Debian 12 uses: the release, its updates and security.
    cat >"$fresh_base_dir.partial/etc/apt/sources.list" <<SOURCES
deb $mirror $fresh_suite main
deb $mirror $fresh_suite-updates main
deb $security $fresh_suite-security main
SOURCES
    rm -rf "$fresh_base_dir.partial/var/cache/apt/archives/"*.deb
    touch "$fresh_base_dir.partial/.complete"
    rm -rf "$fresh_base_dir"
    mv "$fresh_base_dir.partial" "$fresh_base_dir"
  fi
  flock -u 9
  exec 9>&-
}

# A fresh copy of the minimal system in a new folder under the cache, its
# path in $fresh_root; everything made so is unmounted and removed at exit.
fresh_roots=""
fresh_mounts=""
fresh_cleanup() {
  for m in $fresh_mounts; do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  for r in $fresh_roots; do
    if [ "${VARTOK_FRESH_KEEP:-0}" = 1 ]; then
      echo "kept: $r"
    else
      rm -rf --one-file-system "$r"
    fi
  done
}
trap fresh_cleanup EXIT
trap 'exit 130' INT TERM HUP

fresh_new_root() { # a name for the folder
  fresh_root=$(mktemp -d "$fresh_cache/run-$1.XXXXXX")
  fresh_roots="$fresh_roots $fresh_root"
  cp -a "$fresh_base_dir/." "$fresh_root/"
  cp /etc/resolv.conf "$fresh_root/etc/resolv.conf"
  fresh_mount /proc -t proc proc
  fresh_mount /sys -t sysfs sysfs
  fresh_mount /dev --bind /dev
  fresh_mount /dev/pts --bind /dev/pts
  fresh_mount /dev/shm -t tmpfs shm
}

fresh_mount() { # target in the root, then the mount options and source
  target="$fresh_root$1"
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  fresh_mounts="$target $fresh_mounts"
}

# Runs a shell command in the fresh root with a clean environment.
fresh_run() { # command
  chroot "$fresh_root" /usr/bin/env -i HOME=/root \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb LANG=C.UTF-8 sh -c "$1"
}
