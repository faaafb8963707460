#!/usr/bin/env bash
# setup end to end, without a display: a small project compiled into a package, installed
# silently into a scratch home, checked on the desktop, and removed again by its uninstaller.
#   setup_package.sh SETUP
set -euo pipefail
setup=$1
here=$(dirname "$0")
. "$here/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
new_home "$work"

# The builder as built: role byte 'P', and no complete entry marker among its own bytes.
[ "$(dd if="$setup" bs=1 skip=9 count=1 status=none)" = P ] || fail "role byte of setup"
if grep -aq 'SO!#' "$setup"; then fail "setup holds a marker text"; fi

# A project: a viewer program that records what it was asked to open, and two data files.
mkdir -p "$work/in" "$work/out"
cat >"$work/in/viewer" <<'SH'
#!/bin/sh
echo "$1" > "$(dirname "$0")/opened.txt"
SH
printf 'data\n' >"$work/in/data.txt"
printf 'JPEGJPEG' >"$work/in/big.jpg"
printf '{\\rtf1 Licence}' >"$work/in/licence.rtf"
printf 'PNG' >"$work/in/icon.png"
project=$work/Demo.txt
printf '%s\r\n' "Project=Demo" "Folder=$work/out" "Product=Demo Viewer" "Version=1.0" \
  "Manuf=Demo Works" "CountFiles=2" "$work/in/viewer" "$work/in/data.txt" \
  "ShortCut=$work/in/viewer" "start=1" "desktop=1" "startup=1" "Icon=$work/in/icon.png" \
  "ImageSetup=$work/in/big.jpg" "ImageSmall=" "License=$work/in/licence.rtf" \
  "Destination=~/apps/Demo" "Size=" "GUID=" "Format=*.demo" >"$project"
out=$("$setup" --compile "$project") || fail "compile: $out"
grep -q 'Software compiled successful!' <<<"$out" || fail "compile message: $out"
package="$work/out/Demo Viewer.run"
[ -x "$package" ] || fail "no package"
[ "$(dd if="$package" bs=1 skip=9 count=1 status=none)" = A ] || fail "role byte of the package"
grep -q '^GUID={[0-9A-F-]*}' "$project" || fail "compile gave the project no GUID"
size=$(($(stat -c %s "$work/in/viewer") + 5))
grep -q "^Size=$size bytes" "$project" || fail "size: $(grep Size= "$project"), $size expected"

# Silent install into a folder whose name needs quoting.
dest="$work/Program Files/Demo \$x"
"$package" --silent --dir "$dest" >/dev/null || fail "silent install"
[ -x "$dest/viewer" ] && [ -x "$dest/Uninstall0" ] || fail "programs not executable"
[ "$(cat "$dest/data.txt")" = data ] || fail "data file"
[ "$(dd if="$dest/Uninstall0" bs=1 skip=9 count=1 status=none)" = U ] || fail "uninstaller role"
id=$(basename "$(ls "$XDG_DATA_HOME"/applications/demoviewer-*-uninstall.desktop)" -uninstall.desktop)
menu=$XDG_DATA_HOME/applications/$id.desktop
for f in "$menu" "$XDG_DESKTOP_DIR/$id.desktop" "$XDG_CONFIG_HOME/autostart/$id.desktop" \
  "$XDG_DATA_HOME/icons/$id.png" "$XDG_DATA_HOME/mime/packages/$id.xml"; do
  [ -f "$f" ] || fail "missing $f"
done
validate_entries
grep -q '^MimeType=application/x-demoviewer-demo;$' "$menu" || fail "menu entry type"
grep -q '<glob pattern="\*.demo"/>' "$XDG_DATA_HOME/mime/packages/$id.xml" || fail "MIME XML"
if command -v update-mime-database >/dev/null; then
  grep -q 'application/x-demoviewer-demo:\*\.demo' "$XDG_DATA_HOME/mime/globs2" || fail "MIME database"
fi
record=$(ls "$XDG_DATA_HOME"/setup-uninstall/*.ini)
grep -qF "UnInstallString=$dest/Uninstall0" "$record" || fail "record: $(cat "$record")"
# Opening a file of the type runs the installed program with that file.
open_with_menu_entry "$menu" "$work/a model.demo"
[ "$(cat "$dest/opened.txt")" = "$work/a model.demo" ] || fail "the menu entry did not open the file"
rm "$dest/opened.txt"

# Installing again over the installation (a repair, an upgrade) replaces its files silently.
printf 'changed\n' >"$dest/data.txt"
"$package" --silent --dir "$dest" >/dev/null || fail "silent reinstall"
[ "$(cat "$dest/data.txt")" = data ] || fail "reinstall did not replace data.txt"

# A package that cannot install exits non-zero with its message on stderr.
printf 'x' >"$work/not-a-folder"
if err=$("$package" --silent --dir "$work/not-a-folder" 2>&1 >/dev/null); then fail "installed into a file"; fi
grep -q 'is not a folder' <<<"$err" || fail "message: $err"
cp "$package" "$work/cut.run"
truncate -s -3 "$work/cut.run"
if err=$("$work/cut.run" --silent --dir "$work/cut" 2>&1 >/dev/null); then fail "cut package installed"; fi
grep -qF "The package \"$work/cut.run\" is damaged: the end marker of entry SCRIPTFILE0 is missing" \
  <<<"$err" || fail "message: $err"
cp "$package" "$work/junk.run"
printf 'SO!#YOURFI' >>"$work/junk.run"
if err=$("$work/junk.run" --silent --dir "$work/junk" 2>&1 >/dev/null); then fail "damaged package installed"; fi
grep -q 'damaged' <<<"$err" || fail "message: $err"
[ ! -e "$work/cut" ] && [ ! -e "$work/junk" ] || fail "a refused package wrote its folder"
if "$package" >/dev/null 2>&1; then fail "ran without --silent and without a window"; fi

# A copy of the uninstaller elsewhere (here the home folder, beside files of the package's names)
# removes nothing, and neither does one whose record is gone.
printf 'mine\n' >"$HOME/data.txt"
cp "$dest/Uninstall0" "$HOME/Uninstall0"
if err=$("$HOME/Uninstall0" --silent 2>&1 >/dev/null); then fail "a copied uninstaller ran"; fi
grep -q 'does not belong' <<<"$err" || fail "message: $err"
[ "$(cat "$HOME/data.txt")" = mine ] && [ -f "$dest/data.txt" ] || fail "a copied uninstaller deleted files"
rm "$HOME/Uninstall0" "$HOME/data.txt"
mv "$record" "$work/record.ini"
if err=$("$dest/Uninstall0" --silent 2>&1 >/dev/null); then fail "uninstalled without a record"; fi
grep -q 'is recorded' <<<"$err" || fail "message: $err"
[ -f "$dest/data.txt" ] || fail "an uninstaller without its record deleted files"
mv "$work/record.ini" "$record"

# The silent uninstall removes everything the installation added, the uninstaller too.
"$dest/Uninstall0" --silent >/dev/null || fail "silent uninstall"
[ ! -e "$dest" ] || fail "left behind: $(ls -A "$dest")"
left=$(files_outside_caches)
[ -z "$left" ] || fail "left behind: $left"
if [ -f "$XDG_DATA_HOME/mime/globs2" ] && grep -q demoviewer "$XDG_DATA_HOME/mime/globs2"; then
  fail "the file type is still known"
fi

# Without --dir the script's destination (under the home folder) is used.
"$package" --silent >/dev/null || fail "install to the default destination"
[ -x "$HOME/apps/Demo/viewer" ] || fail "default destination"
"$HOME/apps/Demo/Uninstall0" --silent >/dev/null || fail "uninstall from the default destination"
[ ! -e "$HOME/apps/Demo" ] || fail "default destination left behind"
echo "setup_package: ok"
