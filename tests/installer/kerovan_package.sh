#!/usr/bin/env bash
# Kerovan's own package (the package-setup target), installed silently into a scratch home and
# removed again: the installed kerovan-cli reads the installed data files, the menu entry opens
# .met files with kerovan.
#   kerovan_package.sh PACKAGE
set -euo pipefail
package=$1
here=$(dirname "$0")
. "$here/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
new_home "$work"

"$package" --silent >/dev/null || fail "silent install"
dest=$HOME/.local/opt/Kerovan
# Every file of the project (the compiled copy beside the package lists them), and the uninstaller.
listed=$(sed -n 's/^CountFiles=\([0-9]*\)\r$/\1/p' "$(dirname "$package")/Kerovan.txt")
count=$(find "$dest" -type f | wc -l)
[ "$count" -eq $((listed + 1)) ] || fail "$count files installed, $listed and the uninstaller expected"
[ -x "$dest/kerovan" ] && [ -x "$dest/kerovan-cli" ] || fail "programs not executable"
grep -q "^objects: 1$" <<<"$("$dest/kerovan-cli" info "$dest/ball6.met")" || fail "installed kerovan-cli"
validate_entries
menu=$(ls "$XDG_DATA_HOME"/applications/kerovan-*[0-9a-f].desktop)
grep -qF "Exec=\"$dest/kerovan\" %f" "$menu" || fail "menu entry: $(cat "$menu")"
grep -q '^MimeType=application/x-kerovan-met;$' "$menu" || fail "menu entry type"
# What a file manager asks the desktop (GIO): the type of a .met file and the program for it.
if command -v gio >/dev/null; then
  printf 'o 1\n' >"$work/model.met"
  # Read whole before matching: with pipefail, grep -q ending the pipe early fails it (SIGPIPE).
  type=$(gio info -a standard::content-type "$work/model.met")
  grep -q 'application/x-kerovan-met' <<<"$type" || fail "a .met file is not of the registered type"
  mime=$(gio mime application/x-kerovan-met)
  grep -q "^Default application.*$(basename "$menu")" <<<"$mime" ||
    fail "kerovan does not open .met files: $mime"
fi
ls "$XDG_DESKTOP_DIR"/kerovan-*.desktop >/dev/null || fail "desktop shortcut"
ls "$XDG_DATA_HOME"/icons/kerovan-*.png >/dev/null || fail "icon"
[ -z "$(ls -A "$XDG_CONFIG_HOME/autostart" 2>/dev/null)" ] || fail "autostart entry not asked for"

"$dest/Uninstall0" --silent >/dev/null || fail "silent uninstall"
[ ! -e "$dest" ] || fail "left behind: $(ls -A "$dest")"
left=$(files_outside_caches)
[ -z "$left" ] || fail "left behind: $left"
echo "kerovan_package: ok"
