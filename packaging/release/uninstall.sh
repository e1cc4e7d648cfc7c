#!/bin/sh
# Removes what install.sh installed, by the list it wrote, and nothing else: folders it made
# go only when they are empty. The application's own data (web storage in
# ~/.local/share/com.oskelvarin.zenak-terminal and ~/.cache/com.oskelvarin.zenak-terminal)
# stays; delete those folders yourself to remove it too.
#
#   sh uninstall.sh            the installation for you (in ~/.local)
#   sh uninstall.sh --system   the installation for every user (below /usr/local)
#   --allow-root               remove root's own per-user installation when run as root
set -eu

here=$(CDPATH='' cd -P -- "$(dirname -- "$0")" && pwd)
. "$here/common.sh"

parse_options "$here/uninstall.sh" "$@"
elevate "$here/uninstall.sh" "$@"
set_locations "$system" "$allow_root"

no_links "$prefix_anchor" "$uninstall_rel/manifest"
if [ -L "$manifest" ] || [ ! -f "$manifest" ]; then
  die "no installation found: $manifest is missing"
fi
# The list is read before its own entry goes, and this script keeps running once its file is
# removed.
remove_listed "$manifest"
refresh_caches
printf 'Uninstalled from %s\n' "$prefix"
