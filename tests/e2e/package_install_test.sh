#!/usr/bin/env bash
# The Debian package of the build, installed for real on this machine with apt-get, its programs
# run from where the package put them, then purged together with every package that its install
# brought along, so that the machine is left as it was, also when a check fails.
# Usage: package_install_test.sh CPACK BUILD_DIR APP_ID VERSION
# Installing needs root: without it, or when the machine already has the package installed,
# the test is skipped with exit status 77.
set -euo pipefail
cpack="$1"
build="$2"
app_id="$3"
version="$4"
package=velmora-player

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
installed() {
  dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'
}

[ "$(id -u)" -eq 0 ] || skip "installing the package needs root; run the tests as root to run it"
installed "$package" && skip "$package is installed on this machine; the test would replace it"

work="$(mktemp -d)"
# apt-get reads a local package as its own unprivileged user.
chmod 755 "$work"
apt=(apt-get -y -q -o DPkg::Lock::Timeout=600)
export DEBIAN_FRONTEND=noninteractive
brought=()
server_pid=""

clean_up() {
  local status=$?
  [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; } || true
  local left=()
  for name in "$package" "${brought[@]}"; do installed "$name" && left+=("$name"); done
  if [ ${#left[@]} -gt 0 ]; then
    echo "purging ${left[*]}"
    "${apt[@]}" purge "${left[@]}" >"$work/purge.log" 2>&1 || {
      cat "$work/purge.log"
      status=1
    }
  fi
  rm -rf "$work"
  exit "$status"
}
trap clean_up EXIT

echo "making the package of $build"
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=("$work/package/${package}_${version}_"*.deb)
[ -f "${deb[0]}" ] || fail "no ${package}_${version}_*.deb made: $(ls "$work/package")"

# What the install would bring besides the package itself: those are purged with it.
simulation="$("${apt[@]}" install --simulate "${deb[0]}")" || fail "apt-get cannot install the package: $simulation"
while read -r word name _; do
  [ "$word" = Inst ] && [ "$name" != "$package" ] && brought+=("$name")
done <<<"$simulation"
echo "installing ${deb[0]##*/}${brought[*]:+ with ${brought[*]}}"
"${apt[@]}" install "${deb[0]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install failed"; }
installed "$package" || fail "$package is not installed after apt-get install"

echo "checking the installed files"
contents="$(dpkg-deb --contents "${deb[0]}" | awk '{ print substr($6, 2) }')"
for file in /usr/bin/velmora-player /usr/bin/vlmdb /usr/bin/vlm-server /usr/bin/vlm-sign \
  /usr/share/man/man1/velmora-player.1.gz /usr/share/man/man1/vlmdb.1.gz \
  /usr/share/man/man1/vlm-server.1.gz /usr/share/man/man1/vlm-sign.1.gz \
  /usr/share/doc/$package/copyright "/usr/share/applications/$app_id.desktop" \
  "/usr/share/metainfo/$app_id.metainfo.xml" "/usr/share/icons/hicolor/256x256/apps/$app_id.png" \
  /usr/share/velmora-player/sample/vm.txt; do
  grep -qxF "$file" <<<"$contents" || fail "the package holds no $file"
  # A machine may be set to leave the manual pages and the documentation out.
  [[ "$file" == /usr/share/man/* || "$file" == /usr/share/doc/* || -e "$file" ]] ||
    fail "$file is not on the disk"
done
[ "$(command -v velmora-player)" = /usr/bin/velmora-player ] || fail "velmora-player is not found on PATH"

echo "checking that a font for the native script is installed"
# fontconfig names its best font for a language even when that font lacks the language; the
# font it names must have it.
bengali_font="$(fc-match --format='%{file}' ':lang=bn')" || fail "fc-match failed"
bengali_langs="$(fc-match --format='%{lang}' ':lang=bn')" || fail "fc-match failed"
grep -qx bn <<<"${bengali_langs//|/$'\n'}" ||
  fail "no installed font covers Bengali (fontconfig's best is ${bengali_font:-none})"

echo "validating the launcher entry and the metainfo"
desktop-file-validate "/usr/share/applications/$app_id.desktop" ||
  fail "the installed launcher entry is not valid"
appstreamcli validate --no-net --no-color "/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "the installed metainfo is not valid"

echo "running vlmdb"
[ "$(vlmdb --version)" = "vlmdb $version" ] || fail "vlmdb --version: $(vlmdb --version)"
if vlmdb 2>"$work/usage.txt"; then fail "vlmdb without arguments succeeded"; fi
grep -q "vlmdb pack IN OUT" "$work/usage.txt" || fail "vlmdb lists no commands: $(cat "$work/usage.txt")"
vlmdb pack /usr/share/velmora-player/sample/vm.txt "$work/vm.db"
vlmdb search "$work/vm.db" Forest | grep -q "^0001 Jaya!" || fail "vlmdb finds no song of the sample"

echo "running vlm-server"
vlm-server --help | grep -q "usage: vlm-server" || fail "vlm-server --help prints no usage"
vlm-server --port 0 >"$work/server.txt" &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$work/server.txt" ] && break
  sleep 0.1
done
address="$(head -n 1 "$work/server.txt")"
[ -n "$address" ] || fail "vlm-server told no address"
curl -sf -o "$work/song.mp3" "$address/audio/0001-0100/Forest%20Paths.mp3" ||
  fail "vlm-server does not serve the installed sample collection"
cmp -s "$work/song.mp3" "/usr/share/velmora-player/sample/audio/0001-0100/Forest Paths.mp3" ||
  fail "vlm-server served other bytes than the installed recording"
# An install in a system folder leaves its updates to the package manager.
vlmdb check-version --server "$address" --version 0.1 --data "$work/check" >"$work/check.txt" ||
  fail "vlmdb check-version failed"
grep -q "installed by the system's package manager" "$work/check.txt" ||
  fail "the version check of the installed program offers its own update: $(cat "$work/check.txt")"
kill "$server_pid"
wait "$server_pid" || true
server_pid=""

echo "running the program on a virtual display"
[ "$(velmora-player --version)" = "velmora-player $version" ] || fail "velmora-player --version"
mkdir -m 700 "$work/runtime"
# The program shows a window of the class that the launcher entry names, and ends when asked.
window_class="$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$app_id.desktop")"
# shellcheck disable=SC2016 # the script expands its own variables
PROGRAMDATA="$work/programdata" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a sh -c '
    velmora-player & program=$!
    timeout 60 xdotool search --sync --class "^$1\$" >/dev/null; found=$?
    kill $program; wait $program; ended=$?
    [ $found -eq 0 ] || { echo "no window of the class $1" >&2; exit 1; }
    [ $ended -eq 0 ] || { echo "the program ended with $ended" >&2; exit 1; }' sh "$window_class" ||
  fail "the installed program did not run on the virtual display"
[ -f "$work/programdata/Velmora Player/data/setup.db" ] || fail "the program saved no settings"

echo "purging the package"
"${apt[@]}" purge "$package" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge failed"; }
installed "$package" && fail "$package is still installed after apt-get purge"
for file in /usr/bin/velmora-player /usr/share/velmora-player "/usr/share/applications/$app_id.desktop"; do
  [ ! -e "$file" ] || fail "$file is left after apt-get purge"
done
echo "installed, run and purged ${deb[0]##*/}"
