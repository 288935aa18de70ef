#!/bin/sh
# Adds Ferrik to the current user's application menu: writes a desktop entry
# that starts the program in this folder, and puts its icon into the user's
# icon theme. Needs no root. Run it again after moving the folder.
# Usage: ./install-desktop-entry.sh [--remove]
set -eu

here=$(cd "$(dirname "$0")" && pwd -P)
data=${XDG_DATA_HOME:-$HOME/.local/share}
apps=$data/applications
icons=$data/icons/hicolor
entry=$apps/ferrik.desktop

if [ "${1:-}" = "--remove" ]; then
    rm -f "$entry" "$icons/256x256/apps/ferrik.png" "$icons/scalable/apps/ferrik.svg"
    echo "Removed $entry"
    exit 0
fi

if [ ! -x "$here/ferrik" ]; then
    echo "install-desktop-entry.sh: no program 'ferrik' beside this script in $here" >&2
    exit 1
fi

case "$here" in
    *"
"*) echo "install-desktop-entry.sh: the folder's name holds a line break; move it first" >&2; exit 1 ;;
esac

case "$here" in
    *%*) echo "install-desktop-entry.sh: warning: menus built on GLib (GNOME, Xfce) cannot start a program from a folder whose name holds %; rename it if the entry does not start Ferrik" >&2 ;;
esac

# A desktop entry's Exec quotes an argument in double quotes, escaping " ` $ \
# inside; the file format then doubles every backslash, and % must be %%.
exec_quoted=$(printf '%s' "$here/ferrik" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
# TryExec is a plain string: only the backslash is escaped.
plain=$(printf '%s' "$here" | sed -e 's/\\/\\\\/g')

mkdir -p "$apps" "$icons/256x256/apps" "$icons/scalable/apps"
cp "$here/share/icons/ferrik.png" "$icons/256x256/apps/ferrik.png"
cp "$here/share/icons/ferrik.svg" "$icons/scalable/apps/ferrik.svg"

tmp=$entry.tmp.$$
trap 'rm -f "$tmp"' EXIT
while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
        Exec=*) printf 'Exec="%s"\n' "$exec_quoted" ;;
        TryExec=*) printf 'TryExec=%s/ferrik\n' "$plain" ;;
        *) printf '%s\n' "$line" ;;
    esac
done <"$here/share/applications/ferrik.desktop" >"$tmp"
chmod 644 "$tmp"
mv "$tmp" "$entry"
trap - EXIT

# Menus notice the new entry by themselves. No icon cache is written: a cache in the
# user's theme goes stale when another program adds an icon without refreshing it.
echo "Added $entry"
