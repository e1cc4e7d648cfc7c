#!/bin/sh
# Installs Zenak Terminal from this release archive.
#
#   sh install.sh              for you: ~/.local/lib/zenak-terminal (the application),
#                              ~/.local/bin/zenak-terminal, the desktop entry, icons and
#                              metadata in ~/.local/share (or $XDG_DATA_HOME). Updates install
#                              without a password, since the folder is yours.
#   sh install.sh --system     for every user, below /usr/local (through sudo unless root),
#                              plus the polkit action an update needs for the administrator
#                              prompt. Updates then ask for an administrator's password.
#   --allow-root               install into root's own home when run as root without --system
#
# What it installs is listed in lib/zenak-terminal-uninstall/manifest below the prefix; the
# uninstall.sh beside it removes exactly that. Installing again replaces an earlier
# installation made by this script.
set -eu
umask 022

here=$(CDPATH='' cd -P -- "$(dirname -- "$0")" && pwd)
. "$here/common.sh"

parse_options "$here/install.sh" "$@"
files=$here/files
[ -d "$files/lib/$NAME" ] || die "$files/lib/$NAME is missing: run install.sh from the unpacked release archive"
elevate "$here/install.sh" "$@"
set_locations "$system" "$allow_root"

# An earlier installation goes first, entirely, by its own list.
if [ -f "$manifest" ] || [ -L "$manifest" ]; then
  no_links "$prefix_anchor" "$uninstall_rel/manifest"
  [ -L "$manifest" ] && die "$manifest is a symbolic link"
  remove_listed "$manifest"
fi

listing=$(mktemp)
rewritten=$(mktemp -d)
# Until the manifest is in place, a failure undoes what was done so far.
# shellcheck disable=SC2154 # status is set in the trap itself
trap 'status=$?; trap - EXIT; if [ "$status" != 0 ]; then remove_listed "$listing" || :; fi; rm -rf -- "$listing" "$rewritten"; exit "$status"' EXIT
trap 'exit 1' HUP INT TERM
printf 'anchor 0 %s\nanchor 1 %s\n' "$prefix_anchor" "$data_anchor" >>"$listing"
[ -n "$polkit_rel" ] && printf 'anchor 2 %s\n' "$root_anchor" >>"$listing"

record() {
  printf '%s %s %s\n' "$1" "$2" "$3" >>"$listing"
}

# make_dirs <n> <anchor> <relative folder>: creates what is missing, one level at a time,
# refusing symbolic links on the way.
make_dirs() {
  made=${2%/}
  remaining=$3/
  relative=
  while [ -n "$remaining" ]; do
    part=${remaining%%/*}
    remaining=${remaining#*/}
    [ -n "$part" ] || continue
    made=$made/$part
    relative=${relative:+$relative/}$part
    if [ -L "$made" ]; then
      die "$made is a symbolic link; refusing to write through it"
    elif [ -d "$made" ]; then
      :
    elif [ -e "$made" ]; then
      die "$made is not a folder"
    else
      mkdir -- "$made"
      record dir "$1" "$relative"
    fi
  done
}

# A fresh file beside the target, renamed over it: a link found at the target is replaced,
# not followed. Each entry is listed before it is placed, so that a failure removes it too.
new_beside() {
  mktemp -- "$(dirname -- "$1")/.$NAME-install.XXXXXXXX"
}

# place_file <n> <anchor> <relative path> <source> <mode>
place_file() {
  target=$(join "$2" "$3")
  [ -d "$target" ] && [ ! -L "$target" ] && die "$target is a folder"
  staged=$(new_beside "$target")
  cp -- "$4" "$staged"
  chmod "$5" "$staged"
  record file "$1" "$3"
  mv -fT -- "$staged" "$target"
}

# place_link <n> <anchor> <relative path> <link target>
place_link() {
  target=$(join "$2" "$3")
  [ -d "$target" ] && [ ! -L "$target" ] && die "$target is a folder"
  staged=$(new_beside "$target")
  ln -sfn -- "$4" "$staged"
  record link "$1" "$3"
  mv -fT -- "$staged" "$target"
}

# place_tree <n> <anchor> <relative folder> <source folder>: the bundle, swapped in whole.
place_tree() {
  target=$(join "$2" "$3")
  staged=$(mktemp -d -- "$(dirname -- "$target")/.$NAME-install.XXXXXXXX")
  cp -R -- "$4/." "$staged/"
  chmod 755 "$staged"
  record tree "$1" "$3"
  if [ -L "$target" ] || [ -f "$target" ]; then
    rm -f -- "$target"
  elif [ -d "$target" ]; then
    mv -T -- "$target" "$staged.old"
  fi
  mv -T -- "$staged" "$target"
  rm -rf -- "$staged.old"
}

# with_prefix <file> <escaping command>: the file with the placeholder prefix replaced by the
# real one, escaped for that file's syntax; written to standard output.
with_prefix() {
  replacement=$("$2" "$prefix" | sed -e 's/[\\&|]/\\&/g')
  sed -e "s|$PLACEHOLDER|$replacement|g" "$1"
}

# Exec= takes the path as a quoted argument: " ` $ and \ get a backslash, then the value's own
# escaping doubles backslashes, and % is doubled as a field code.
desktop_escape() {
  printf '%s\n' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g'
}

xml_escape() {
  printf '%s\n' "$1" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'
}

# The uninstaller first: whatever happens next, the installation can be removed.
make_dirs 0 "$prefix_anchor" "$uninstall_rel"
place_file 0 "$prefix_anchor" "$uninstall_rel/uninstall.sh" "$here/uninstall.sh" 755
place_file 0 "$prefix_anchor" "$uninstall_rel/common.sh" "$here/common.sh" 644

make_dirs 0 "$prefix_anchor" "$prefix_rel/lib"
place_tree 0 "$prefix_anchor" "$prefix_rel/lib/$NAME" "$files/lib/$NAME"
make_dirs 0 "$prefix_anchor" "$prefix_rel/bin"
place_link 0 "$prefix_anchor" "$prefix_rel/bin/$NAME" "$(readlink -- "$files/bin/$NAME")"

share=${data_rel:+$data_rel/}
make_dirs 1 "$data_anchor" "${share}applications"
with_prefix "$files/share/applications/$IDENTIFIER.desktop" desktop_escape >"$rewritten/desktop"
place_file 1 "$data_anchor" "${share}applications/$IDENTIFIER.desktop" "$rewritten/desktop" 644
for size in 32x32 128x128 256x256; do
  make_dirs 1 "$data_anchor" "${share}icons/hicolor/$size/apps"
  place_file 1 "$data_anchor" "${share}icons/hicolor/$size/apps/$IDENTIFIER.png" \
    "$files/share/icons/hicolor/$size/apps/$IDENTIFIER.png" 644
done
make_dirs 1 "$data_anchor" "${share}metainfo"
place_file 1 "$data_anchor" "${share}metainfo/$IDENTIFIER.metainfo.xml" \
  "$files/share/metainfo/$IDENTIFIER.metainfo.xml" 644

# polkit reads actions from its own folder only; a per-user installation never needs one.
if [ -n "$polkit_rel" ]; then
  make_dirs 2 "$root_anchor" "$polkit_rel"
  with_prefix "$files/share/polkit-1/actions/$IDENTIFIER.install-update.policy" xml_escape >"$rewritten/policy"
  place_file 2 "$root_anchor" "$polkit_rel/$IDENTIFIER.install-update.policy" "$rewritten/policy" 644
fi

# The manifest lists itself, so that the uninstaller leaves nothing behind.
record file 0 "$uninstall_rel/manifest"
staged=$(new_beside "$manifest")
cp -- "$listing" "$staged"
chmod 644 "$staged"
mv -fT -- "$staged" "$manifest"
trap - EXIT
rm -rf -- "$listing" "$rewritten"

refresh_caches
printf 'Installed %s\n  run: %s/bin/%s\n  uninstall: %s/lib/%s-uninstall/uninstall.sh%s\n' \
  "$(sed -n 's/^Name=//p' "$(join "$data_anchor" "${share}applications/$IDENTIFIER.desktop")")" \
  "$prefix" "$NAME" "$prefix" "$NAME" "$([ "$system" = yes ] && printf ' --system')"
