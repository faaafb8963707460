# Shared by the installer's end-to-end tests: a scratch home whose XDG folders are all inside it,
# and checks of what an installation leaves on the desktop.
fail() { echo "FAIL: $*" >&2; exit 1; }

# new_home DIR: points HOME and every XDG variable into DIR.
new_home() {
  export HOME=$1/home
  export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
  export XDG_CACHE_HOME=$HOME/.cache XDG_DESKTOP_DIR=$HOME/Desktop
  # Without a display setup runs no window, so a package started without --silent only explains.
  unset XDG_DATA_DIRS DISPLAY WAYLAND_DISPLAY
  mkdir -p "$XDG_DESKTOP_DIR"
}

# validate_entries: every desktop entry of the scratch home passes desktop-file-validate.
validate_entries() {
  command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate missing: not checked"; return 0; }
  local f
  while IFS= read -r f; do
    desktop-file-validate "$f" || fail "$f does not validate"
  done < <(find "$HOME" -name '*.desktop')
}

# open_with_menu_entry ENTRY FILE: runs the entry's Exec line for FILE, as a file manager does
# when FILE is opened: the value's own escapes ("\\" for a backslash) undone first, then the
# line's quoting, which is the shell's double quoting.
open_with_menu_entry() {
  local exec_line
  exec_line=$(sed -n 's/^Exec=//p' "$1")
  exec_line=${exec_line//\\\\/\\}
  exec_line=${exec_line//%f/\"$2\"}
  eval "$exec_line"
}

# files_outside_caches: every file of the scratch home but the desktop's rebuilt caches.
files_outside_caches() {
  find "$HOME" -type f | grep -v -e "^$XDG_DATA_HOME/mime/[^p]" \
    -e "^$XDG_DATA_HOME/applications/mimeinfo.cache$" | sort || true
}
