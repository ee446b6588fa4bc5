#!/usr/bin/env bash
# Installs the desktop entry and the brand icon for the current user, so that the desktop's menu
# starts the given binary: install-desktop-entry.sh <path to quillory>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="$(realpath -e "${1:?usage: install-desktop-entry.sh <path to quillory>}" 2>/dev/null)" || {
    echo "install-desktop-entry: no program at $1" >&2
    exit 1
}
# An entry whose Exec names no program would only fail later, from the desktop's menu.
if [[ ! -f "$binary" || ! -x "$binary" ]]; then
    echo "install-desktop-entry: $binary is not an executable program" >&2
    exit 1
fi
case "$binary" in
    *$'\n'*) echo "install-desktop-entry: the binary's path holds a line break" >&2; exit 1 ;;
esac

data_home="${XDG_DATA_HOME:-}"
[[ "$data_home" == /* ]] || data_home="$HOME/.local/share"
applications="$data_home/applications"
icons="$data_home/icons/hicolor/scalable/apps"
mkdir -p "$applications" "$icons"

# Exec quoting (\ " ` $ escaped inside double quotes, % doubled), then the entry's own escaping
# of backslashes in string values.
arg="$binary"
arg="${arg//\\/\\\\}"
arg="${arg//\"/\\\"}"
arg="${arg//\`/\\\`}"
arg="${arg//\$/\\\$}"
arg="${arg//%/%%}"
arg="\"${arg//\\/\\\\}\""

tmp="$(mktemp "$applications/.quillory.desktop.XXXXXX")"
EXEC_LINE="Exec=$arg" awk '/^Exec=/ { print ENVIRON["EXEC_LINE"]; next } { print }' \
    "$root/data/quillory.desktop" >"$tmp"
chmod 644 "$tmp"
mv -f "$tmp" "$applications/quillory.desktop"
install -m 644 "$root/data/quillory.svg" "$icons/quillory.svg"

# Menus and icon caches pick the new files up sooner where these tools exist.
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$applications" || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [[ -f "$data_home/icons/hicolor/index.theme" ]]; then
    gtk-update-icon-cache -q -t "$data_home/icons/hicolor" || true
fi
