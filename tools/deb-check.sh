#!/bin/sh
# Installs the game's Debian package on a fresh minimal Debian 12 and plays it
# there, as a player would:
#
#   tools/deb-check.sh <vartok_*.deb> [compat|classic]
#
# In a fresh copy of the minimal system of tools/fresh-system.sh:
#  - with compat, sdl12-compat's shim is installed first (the player who has
#    it); with classic (the default choice of apt) nothing is;
#  - `apt-get install ./vartok_*.deb` must install exactly the packages that
#    its declared dependencies need (as apt would for that list alone), and
#    the programs must find every library, SDL 1.2 from the chosen one;
#  - then, with Xvfb and xdotool added for the check, the desktop entry's
#    command starts the game as a user: it finds its data, Ctrl+1 saves a
#    slot into the player's folder, Escape quits with status 0;
#  - vartok-sim runs (an empty valley and the example truss under the train);
#  - the manual pages and the metainfo are in place;
#  - `apt-get purge vartok` removes every file of the package.
# Needs root. Prints what it checks; exits 0 when all holds, 1 when not.
set -eu

deb=${1:-}
library=${2:-classic}
case "$library" in
  compat | classic) ;;
  *) echo "usage: $0 <vartok_*.deb> [compat|classic]" >&2; exit 2 ;;
esac
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "usage: $0 <vartok_*.deb> [compat|classic] (make package makes build-game/vartok_*.deb)" >&2
  exit 2
fi
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")

. "$(dirname "$0")/fresh-system.sh"
fresh_need_root "$0" dpkg-deb
fresh_base
fresh_new_root "deb-$library"

failures=0
check() { # description, then a shell command run in the fresh system
  what=$1
  shift
  if fresh_run "cd /root && $1" >"$fresh_root/root/check.log" 2>&1; then
    echo "ok: $what"
    sed -n 's/^note: /    /p' "$fresh_root/root/check.log"
  else
    echo "FAILED: $what"
    sed 's/^/    /' "$fresh_root/root/check.log" | tail -n 30
    failures=$((failures + 1))
  fi
}

cp "$deb" "$fresh_root/root/"
name=$(basename "$deb")
depends=$(dpkg-deb -f "$deb" Depends)
echo "Checking $name ($library SDL 1.2) in a minimal Debian 12; it depends on: $depends"

fresh_run "apt-get update -qq" >/dev/null
if [ "$library" = compat ]; then
  fresh_run "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libsdl1.2-compat-shim" >/dev/null
fi

# What apt installs for the dependency list alone: nothing for a clause with
# an alternative installed already, else its first alternative (as apt
# chooses), with what that needs.
printf '%s\n' "$depends" | tr ',' '\n' >"$fresh_root/root/clauses"
check "the dependency list resolves to packages apt knows" '
  : >/root/wanted
  while read -r clause; do
    [ -n "$clause" ] || continue
    chosen=""
    for alternative in $(printf "%s" "$clause" | tr "|" " "); do
      name=${alternative%%(*}
      [ -n "$chosen" ] || chosen=$name
      if dpkg-query -W -f="\${Status}" "$name" 2>/dev/null | grep -q "install ok installed"; then
        chosen=-
        break
      fi
    done
    [ "$chosen" = - ] || echo "$chosen" >>/root/wanted
  done </root/clauses
  apt-get install -s $(cat /root/wanted) | sed -n "s/^Inst \([^ ]*\) .*/\1/p" | sort >/root/expected
  test -s /root/expected'

check "apt-get install ./$name installs exactly what its dependencies need" "
  DEBIAN_FRONTEND=noninteractive apt-get install -y /root/$name >/root/install.log 2>&1 || { cat /root/install.log; exit 1; }
  sed -n 's/^Unpacking \([^: ]*\).*/\1/p' /root/install.log | sort -u | grep -vx vartok >/root/installed || true
  if ! cmp -s /root/expected /root/installed; then
    echo 'apt for the dependencies alone would install (<) / the package installed (>):'
    diff /root/expected /root/installed
    exit 1
  fi
  echo \"note: \$(wc -l </root/installed) packages besides vartok\""

check "every declared dependency is installed" '
  while read -r clause; do
    [ -n "$clause" ] || continue
    found=no
    for alternative in $(printf "%s" "$clause" | tr "|" " "); do
      dpkg-query -W -f="\${Status}" "${alternative%%(*}" 2>/dev/null | grep -q "install ok installed" && found=yes
    done
    [ "$found" = yes ] || { echo "missing: $clause"; exit 1; }
  done </root/clauses'

case "$library" in
  compat) sdl_package="libsdl1.2-compat" ;;  # the shim links to it
  classic) sdl_package="libsdl1.2debian" ;;
esac
check "the programs find every library, SDL 1.2 from $sdl_package" "
  for program in /usr/libexec/vartok/vartok /usr/libexec/vartok/vartok-sim; do
    ldd \$program
    if ldd \$program | grep -q 'not found'; then exit 1; fi
  done
  sdl=\$(readlink -f \$(ldd /usr/libexec/vartok/vartok | sed -n 's/.*libSDL-1.2.so.0 => \([^ ]*\).*/\1/p'))
  owner=\$(dpkg -S \"\$sdl\" | cut -d: -f1)
  echo \"note: libSDL-1.2.so.0 is \$sdl from \$owner\"
  [ \"\$owner\" = $sdl_package ]"

check "the manual pages, the desktop entry and the metainfo are in place" '
  test -f /usr/share/man/man6/vartok.6 && test -f /usr/share/man/man6/vartok-sim.6 &&
  test -f /usr/share/applications/vartok.desktop && ls /usr/share/metainfo/*.metainfo.xml &&
  test -x /usr/bin/vartok && test -x /usr/bin/vartok-sim'

# The tools of the check itself, after the dependencies were checked.
fresh_run "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth xdotool >/dev/null 2>&1"
fresh_run "useradd --create-home --shell /bin/sh player"

# A display number of this run's own: X servers in other fresh systems and on
# the host share the abstract socket names, though not /tmp, so xvfb-run -a
# cannot see them; a number whose socket is in use would have the game reach
# another server. So skip the numbers /proc/net/unix shows taken.
display=$((200 + $$ % 700))
while grep -q "@/tmp/.X11-unix/X$display\$" /proc/net/unix 2>/dev/null; do
  display=$((200 + (display - 199) % 700))
done
check "the desktop entry's command starts the game for a player: data found, Ctrl+1 saves into the player's folder, Escape quits with 0" '
  command=$(sed -n "s/^Exec=//p" /usr/share/applications/vartok.desktop)
  echo "Exec=$command"
  cat >/home/player/play.sh <<PLAY
cd /tmp
$command >/home/player/out.txt 2>/home/player/err.txt &
game=\$!
window=""
for i in \$(seq 1 100); do
  window=\$(xdotool search --name "^Vartok - Bridge Simulator\$" 2>/dev/null | head -n 1) || true
  [ -n "\$window" ] && break
  sleep 0.2
done
[ -n "\$window" ] || { echo "no window"; kill \$game; exit 1; }
sleep 1
xdotool key --window \$window ctrl+1
for i in \$(seq 1 50); do
  [ -s /home/player/.local/share/vartok/data/save1.brg ] && break
  sleep 0.2
done
xdotool key --window \$window Escape
wait \$game
PLAY
  chown player /home/player/play.sh
  runuser -u player -- env HOME=/home/player xvfb-run -n '"$display"' -s "-screen 0 1024x768x24 -nolisten tcp" sh /home/player/play.sh
  status=$?
  echo "exit status $status"; echo "standard output:"; cat /home/player/out.txt; echo "standard error:"; cat /home/player/err.txt
  [ "$status" = 0 ] || exit 1
  [ ! -s /home/player/err.txt ] || exit 1
  grep -q . /home/player/out.txt || exit 1
  test -f /home/player/.local/share/vartok/data/example.brg
  test -s /home/player/.local/share/vartok/data/save1.brg
  ! ls /usr/share/vartok/data/save1.brg 2>/dev/null'

check "vartok-sim runs for the player" '
  cd /tmp &&
  runuser -u player -- env HOME=/home/player vartok-sim --seconds 1 --seed 1 &&
  runuser -u player -- env HOME=/home/player vartok-sim -b /usr/share/vartok/data/examples/truss.brg --train --seed 42 >/tmp/truss.txt &&
  cat /tmp/truss.txt && grep -qx "result: pass" /tmp/truss.txt && sed -n "s/^result: /note: the truss under the train: /p" /tmp/truss.txt'

check "apt-get purge vartok removes every file of the package" '
  dpkg-query -L vartok | sort >/root/files
  DEBIAN_FRONTEND=noninteractive apt-get purge -y vartok >/root/purge.log 2>&1 || { cat /root/purge.log; exit 1; }
  ! dpkg-query -W -f="\${Status}" vartok 2>/dev/null | grep -q "installed"
  left=""
  while read -r path; do

    if [ -f "$path" ] || [ -L "$path" ]; then left="$left $path"; fi
  done </root/files
  for folder in /usr/libexec/vartok /usr/share/vartok /usr/share/doc/vartok; do
    [ ! -e "$folder" ] || left="$left $folder"
  done
  [ -z "$left" ] || { echo "left behind:$left"; exit 1; }
  echo "note: $(wc -l </root/files) paths removed"'

if [ "$failures" -ne 0 ]; then
  echo "deb check ($library SDL 1.2): $failures checks failed"
  exit 1
fi
echo "deb check ($library SDL 1.2): all checks passed"
