#!/bin/sh
# Checks the project as a new user meets it, on a minimal Debian 12
# (debootstrap minbase plus git and make), in a fresh clone of the repository:
#
#   tools/fresh-check.sh [compat|classic|web] [repository] [branch]
#
#  1. `make run` without a display, as a player's first command: it must
#     install the game's packages and nothing else (exactly what apt installs
#     for GAME_PACKAGES; none of TEST_PACKAGES but those the game's packages
#     need themselves), build the game and vartok-sim in build-game/ and stop
#     with its no-display message;
#  2. `make package` in the same clone, then `make test` there (which installs
#     the tests' packages and builds everything in build/, beside build-game/);
#  3. tools/deb-check.sh with that package, in fresh copies, with each SDL 1.2
#     library.
#
# compat (the default) runs 1 and 2 with sdl12-compat, classic with the classic
# SDL 1.2 library (make ... SDL=classic). web runs `make test-web` alone in a
# fresh clone instead, as CI does after make test: the web build's packages,
# emscripten's cache of its ports built on first use, the desktop side of the
# comparisons, the page in headless Chromium; it prints how long that took. The repository defaults to the one
# this script is in, the branch to the repository's current one. Needs root
# (debootstrap, chroot, mounts). The minimal system is built once and kept in
# $VARTOK_FRESH_CACHE (default /var/cache/vartok-fresh); each run works in a
# fresh copy of it, removed afterwards (kept with VARTOK_FRESH_KEEP=1). Prints
# the last lines of each step; exits 0 when all three held, else the status
# of the first that failed.
set -eu

library=${1:-compat}
repository=${2:-$(cd "$(dirname "$0")/.." && pwd)}
branch=${3:-}
tools=$(cd "$(dirname "$0")" && pwd)

case "$library" in
  compat|web) make_args="" ;;
  classic) make_args="SDL=classic" ;;
  *) echo "usage: $0 [compat|classic|web] [repository] [branch]" >&2; exit 2 ;;
esac
. "$tools/fresh-system.sh"
fresh_need_root "$0" git
fresh_base
fresh_new_root "$library"
root=$fresh_root
log_dir=$fresh_cache

echo "Cloning $repository${branch:+ ($branch)} into the fresh system"
git clone -q ${branch:+--branch "$branch"} "$repository" "$root/root/vartok"
(cd "$root/root/vartok" && git log -1 --format='at %h %s')

# web: make test-web alone.
if [ "$library" = web ]; then
  log="$root/root/make-test-web.log"
  echo "Running make test-web in a minimal Debian 12"
  start=$(date +%s)
  set +e
  fresh_run "cd /root/vartok && make test-web" >"$log" 2>&1
  status=$?
  set -e
  end=$(date +%s)
  cp "$log" "$log_dir/make-test-web.log"
  echo "----- last lines of make test-web"
  tail -n 30 "$log"
  echo "-----"
  echo "make test-web: status $status after $((end - start)) s (minimal Debian 12; full log: $log_dir/make-test-web.log)"
  exit "$status"
fi

# 1. The player's make run.
fresh_run "cd /root/vartok && make -s list-game-packages $make_args" >"$root/root/game-packages"
fresh_run "cd /root/vartok && make -s list-test-packages $make_args" >"$root/root/test-packages"
fresh_run "apt-get update -qq && apt-get install -s --no-install-recommends \$(cat /root/game-packages) |
  sed -n 's/^Inst \([^ ]*\) .*/\1/p' | sort" >"$root/root/game-closure"
fresh_run "dpkg-query -W -f='\${Package}\n' | sort" >"$root/root/before"
# Of what apt would install, what is new (not an upgrade of an installed package).
comm -23 "$root/root/game-closure" "$root/root/before" >"$root/root/game-new"
echo "Running make run $make_args without a display in a minimal Debian 12 ($library SDL 1.2)"
start=$(date +%s)
set +e
fresh_run "cd /root/vartok && make run $make_args" >"$root/root/make-run.log" 2>&1
run_status=$?
set -e
end=$(date +%s)
cp "$root/root/make-run.log" "$log_dir/make-run-$library.log"
fresh_run "dpkg-query -W -f='\${Package}\n' | sort" >"$root/root/after"
comm -13 "$root/root/before" "$root/root/after" >"$root/root/installed"
run_ok=yes
echo "----- last lines of make run $make_args"
tail -n 4 "$root/root/make-run.log"
echo "-----"
if [ "$run_status" -eq 0 ] || ! grep -q '^No display: DISPLAY and WAYLAND_DISPLAY are unset' "$root/root/make-run.log"; then
  echo "FAILED: make run did not stop with the no-display message (status $run_status)"
  run_ok=no
fi
for program in vartok vartok-sim; do
  [ -x "$root/root/vartok/build-game/$program" ] || { echo "FAILED: make run did not build build-game/$program"; run_ok=no; }
done
[ ! -e "$root/root/vartok/build" ] || { echo "FAILED: make run made the test tree build/"; run_ok=no; }
if ! cmp -s "$root/root/game-new" "$root/root/installed"; then
  echo "FAILED: make run installed other packages than GAME_PACKAGES need (< would be needed, > was installed):"
  diff "$root/root/game-new" "$root/root/installed" || true
  run_ok=no
fi
test_installed=""
test_needed=""
while read -r package; do
  if grep -qx "$package" "$root/root/installed"; then
    if grep -qx "$package" "$root/root/game-closure"; then
      test_needed="$test_needed $package"
    else
      test_installed="$test_installed $package"
    fi
  fi
done <"$root/root/test-packages"
[ -z "$test_installed" ] || { echo "FAILED: make run installed test packages:$test_installed"; run_ok=no; }
echo "make run $make_args: status $run_status after $((end - start)) s, $(wc -l <"$root/root/installed") packages installed" \
  "(of TEST_PACKAGES only those a game package depends on:${test_needed:- none})"

# 2. The package, then make test in the same clone.
set +e
fresh_run "cd /root/vartok && make package $make_args" >"$root/root/make-package.log" 2>&1
package_status=$?
set -e
deb=$(ls "$root/root/vartok/build-game/"vartok_*.deb 2>/dev/null | head -n 1 || true)
if [ "$package_status" -ne 0 ] || [ -z "$deb" ]; then
  tail -n 20 "$root/root/make-package.log"
  echo "FAILED: make package (status $package_status)"
else
  cp "$deb" "$log_dir/"
  echo "make package: $(basename "$deb")"
fi

log="$root/root/make-test.log"
echo "Running make test $make_args in the same clone ($library SDL 1.2)"
start=$(date +%s)
set +e
fresh_run "cd /root/vartok && make test $make_args" >"$log" 2>&1
status=$?
set -e
end=$(date +%s)
cp "$log" "$log_dir/make-test-$library.log"
echo "----- last lines of make test $make_args"
tail -n 30 "$log"
echo "----- the summary of each ctest run (plain, sanitizer and fuzz trees)"
grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" || true
echo "-----"
echo "make test $make_args: status $status after $((end - start)) s ($library SDL 1.2, minimal Debian 12)"
echo "full logs: $log_dir/make-run-$library.log, $log_dir/make-test-$library.log"

# 3. The package on fresh systems, with each SDL 1.2 library.
deb_status=0
if [ -n "$deb" ]; then
  for sdl in classic compat; do
    echo "----- deb check with the $sdl SDL 1.2"
    sh "$tools/deb-check.sh" "$log_dir/$(basename "$deb")" "$sdl" || deb_status=1
  done
else
  deb_status=1
fi

echo "-----"
echo "fresh check ($library): make run $run_ok, make package status $package_status, make test status $status, deb checks status $deb_status"
[ "$run_ok" = yes ] || exit 1
[ "$package_status" -eq 0 ] || exit "$package_status"
[ "$status" -eq 0 ] || exit "$status"
exit "$deb_status"
