# Sourced by install.sh and uninstall.sh of the release archive (and by the copy of
# uninstall.sh kept with an installation). POSIX sh.
#
# Every target is an anchor (a folder that must already exist: the home folder, XDG_DATA_HOME,
# or the file system root) and a path below it made only of our own fixed names. No folder
# below an anchor may be a symbolic link: one planted there would send writes, or an
# uninstall's removals, somewhere else. A file or link we replace is renamed over, never
# written through.

IDENTIFIER=com.oskelvarin.zenak-terminal
NAME=zenak-terminal
PLACEHOLDER=/@ZENAK_PREFIX@
NEWLINE='
'

die() {
  printf '%s: %s\n' "${0##*/}" "$*" >&2
  exit 1
}

# parse_options <script> <argument>...: sets system and allow_root; --help shows the script's
# opening comment.
parse_options() {
  script=$1
  shift
  system=no
  allow_root=no
  for argument in "$@"; do
    case $argument in
      --system) system=yes ;;
      --allow-root) allow_root=yes ;;
      -h | --help) sed -n '2,/^set -eu/p' "$script" | sed -e '$d' -e 's/^# \{0,1\}//'; exit 0 ;;
      *) die "unknown option: $argument (see --help)" ;;
    esac
  done
}

# A path written into a manifest line or a desktop entry must be one line.
check_path() {
  case $1 in
    /*) ;;
    *) die "$2 must be an absolute path: $1" ;;
  esac
  case $1 in
    *"$NEWLINE"*) die "$2 holds a line break" ;;
  esac
}

# physical <folder> <what>: the folder's path without symbolic links; it must exist.
physical() {
  check_path "$1" "$2"
  [ -d "$1" ] || die "$2 is not a folder: $1"
  (CDPATH='' cd -P -- "$1" && pwd) || die "cannot enter $2: $1"
}

# Sets, for the user (default) or the whole system (--system): the prefix as written into
# installed files (prefix), and the prefix and data folders as anchor + relative path on disk
# (prefix_anchor/prefix_rel, data_anchor/data_rel, polkit_rel below root_anchor).
# ZENAK_INSTALL_ROOT puts a system installation below another root, like DESTDIR (for tests
# and staging); the paths written into files stay those of the real system.
set_locations() {
  system=$1
  allow_root=$2
  polkit_rel=
  if [ "$system" = yes ]; then
    if [ -n "${ZENAK_INSTALL_ROOT:-}" ]; then
      root_anchor=$(physical "$ZENAK_INSTALL_ROOT" ZENAK_INSTALL_ROOT)
    else
      root_anchor=/
    fi
    prefix=/usr/local
    prefix_anchor=$root_anchor
    prefix_rel=usr/local
    data_anchor=$root_anchor
    data_rel=usr/local/share
    polkit_rel=usr/share/polkit-1/actions
  else
    [ -n "${ZENAK_INSTALL_ROOT:-}" ] && die "ZENAK_INSTALL_ROOT applies only with --system"
    if [ "$(id -u)" = 0 ] && [ "$allow_root" != yes ]; then
      die "running as root: use --system to install for every user, or --allow-root to install into root's own home"
    fi
    [ -n "${HOME:-}" ] || die "HOME is not set"
    home=$(physical "$HOME" HOME)
    prefix=${home%/}/.local
    prefix_anchor=$home
    prefix_rel=.local
    # Relative values are to be ignored, says the base directory rules.
    case ${XDG_DATA_HOME:-} in
      /*)
        check_path "$XDG_DATA_HOME" XDG_DATA_HOME
        # Created if missing, as any program writing there would.
        [ -d "$XDG_DATA_HOME" ] || mkdir -p -- "$XDG_DATA_HOME"
        data_anchor=$(physical "$XDG_DATA_HOME" XDG_DATA_HOME)
        data_rel=
        ;;
      *)
        data_anchor=$home
        data_rel=.local/share
        ;;
    esac
  fi
  uninstall_rel=$prefix_rel/lib/$NAME-uninstall
  manifest=$(join "$prefix_anchor" "$uninstall_rel")/manifest
}

# join <anchor> <relative path>: the path on disk.
join() {
  if [ -z "$2" ]; then
    printf '%s\n' "$1"
  else
    printf '%s/%s\n' "${1%/}" "$2"
  fi
}

# no_links <anchor> <relative path>: dies when a folder on the way from the anchor to the
# path's last component is a symbolic link or not a folder. The last component is not checked.
no_links() {
  walked=${1%/}
  rest=$2
  while :; do
    case $rest in
      */*) part=${rest%%/*}; rest=${rest#*/} ;;
      *) return 0 ;;
    esac
    walked=$walked/$part
    [ -L "$walked" ] && die "$walked is a symbolic link; refusing to go through it"
    [ -d "$walked" ] || die "$walked is not a folder"
  done
}

# Our relative paths are fixed names: letters, digits and . _ - @ /, no . or .. component.
check_relative() {
  case $1 in
    '' | /* | */ | *//* | *[!A-Za-z0-9._@/-]*) die "unexpected path in the manifest: $1" ;;
  esac
  case /$1/ in
    */./* | */../*) die "unexpected path in the manifest: $1" ;;
  esac
}

# remove_listed <manifest>: undoes its entries, last first. Lines:
#   anchor <n> <absolute folder>     (n is 0, 1 or 2; comes before the entries using it)
#   file|link|tree|dir <n> <relative path>
# A file or link is removed as such (a link, not what it points to); a tree as a whole; a
# folder only when it is empty, so that what others put there stays.
remove_listed() {
  anchor_0='' anchor_1='' anchor_2=''
  while IFS= read -r line; do
    kind=${line%% *}
    rest=${line#* }
    n=${rest%% *}
    value=${rest#* }
    [ "$kind" = anchor ] || continue
    check_path "$value" "a manifest anchor"
    case $n in
      0) anchor_0=$value ;;
      1) anchor_1=$value ;;
      2) anchor_2=$value ;;
      *) die "unexpected anchor in the manifest: $line" ;;
    esac
  done <"$1"
  # Reversed: folders come after what they hold, and the manifest's own entry first.
  sed -n '1!G;h;$p' "$1" | while IFS= read -r line; do
    kind=${line%% *}
    rest=${line#* }
    n=${rest%% *}
    relative=${rest#* }
    [ "$kind" = anchor ] && continue
    case $n in
      0) anchor=$anchor_0 ;;
      1) anchor=$anchor_1 ;;
      2) anchor=$anchor_2 ;;
      *) anchor= ;;
    esac
    [ -n "$anchor" ] || die "unexpected manifest line: $line"
    check_relative "$relative"
    no_links "$anchor" "$relative"
    target=$(join "$anchor" "$relative")
    case $kind in
      file | link)
        if [ -L "$target" ] || [ -f "$target" ]; then
          rm -f -- "$target"
        elif [ -e "$target" ]; then
          printf '%s: left %s (not a file)\n' "${0##*/}" "$target" >&2
        fi
        ;;
      tree)
        # The only tree is the bundle: a list edited to name another is refused.
        case /$relative in
          */lib/"$NAME") ;;
          *) die "unexpected tree in the manifest: $relative" ;;
        esac
        if [ -L "$target" ] || [ -f "$target" ]; then
          rm -f -- "$target"
        elif [ -d "$target" ]; then
          rm -rf -- "$target"
        fi
        ;;
      dir)
        if [ -d "$target" ] && [ ! -L "$target" ]; then
          rmdir -- "$target" 2>/dev/null || :
        fi
        ;;
      *) die "unexpected manifest line: $line" ;;
    esac
  done
}

# The desktop database and the icon cache are kept fresh where they exist; where they do not,
# the desktop reads the folders themselves and a cache made now would only go stale.
refresh_caches() {
  applications=$(join "$data_anchor" "$data_rel")/applications
  hicolor=$(join "$data_anchor" "$data_rel")/icons/hicolor
  if [ -f "$applications/mimeinfo.cache" ] && command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$applications" >/dev/null 2>&1 || :
  fi
  if [ -f "$hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -f -t "$hicolor" >/dev/null 2>&1 || :
  fi
}

# With --system and no root override, runs the script again through sudo unless already root.
elevate() {
  if [ "$system" = yes ] && [ -z "${ZENAK_INSTALL_ROOT:-}" ] && [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null 2>&1 || die "--system needs root: run this as root"
    exec sudo -- /bin/sh "$@"
  fi
}
