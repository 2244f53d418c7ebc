#!/usr/bin/env bash
# What `cmake --install` puts in place, checked where it lands: the menu entry
# and the metainfo by their validators, the icon's size against its theme
# folder, the manual page by man's own warnings and against the help text, the
# bash completion by asking it, and the installed launcher's choice of folder.
#   installed_files.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
id=io.github.qorvalin.Qorvalin
fail() {
  echo "installed files: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/home"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
usr="$work/root/usr"
for file in bin/qorvalin libexec/qorvalin/qorvalin-stores "share/applications/$id.desktop" \
  "share/metainfo/$id.metainfo.xml" "share/icons/hicolor/256x256/apps/$id.png" share/man/man1/qorvalin.1.gz \
  share/bash-completion/completions/qorvalin; do
  [ -e "$usr/$file" ] || fail "missing $file"
done
[ -e "$usr/bin/qorvalin-stores" ] && fail "the store windows' program belongs in libexec/qorvalin, not on PATH"
[ -e "$usr/bin/portable.txt" ] && fail "an installed program must not be portable"

desktop-file-validate "$usr/share/applications/$id.desktop" || fail "menu entry does not validate"
appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  fail "metainfo does not validate: $(cat "$work/appstream.log")"
grep -qx "Icon=$id" "$usr/share/applications/$id.desktop" || fail "the menu entry does not name the theme icon"
# The PNG's width and height (IHDR) are those of its theme folder.
size=$(od -An -tu1 -j16 -N8 "$usr/share/icons/hicolor/256x256/apps/$id.png" | awk '{print $3*256+$4 "x" $7*256+$8}')
[ "$size" = 256x256 ] || fail "icon is $size, in the 256x256 folder"

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$usr/share/man/man1/qorvalin.1.gz" 2>&1 >"$work/man.txt") ||
  fail "man cannot show the manual page"
[ -z "$warnings" ] || fail "manual page: $warnings"

env_home=(env -u XDG_DATA_HOME HOME="$work/home")
help=$("${env_home[@]}" "$usr/bin/qorvalin" --help)
completion="$usr/share/bash-completion/completions/qorvalin"
complete_words() {
  # shellcheck disable=SC2016
  "${env_home[@]}" PATH="$usr/bin:$PATH" bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
    _qorvalin; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
offered=$( (complete_words qorvalin ''; complete_words qorvalin upload --; complete_words qorvalin goods --) | sort -u)
# Every option and command the help text names is in the manual and completed.
commands=$(awk '/^命令:/ {on = 1; next} /^[^ ]/ {on = 0} on && /^  [a-z]+ / {print $1}' <<<"$help")
[ -n "$commands" ] || fail "no commands found in the help text"
for word in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u) $commands; do
  grep -qF -- "$word" "$work/man.txt" || fail "the manual page does not name $word"
  grep -qx -- "$word" <<<"$offered" || fail "completion does not offer $word"
done
# Data files and folders after upload; the seller's store names after --store.
mkdir -p "$work/data/今日" && touch "$work/data/1.json" "$work/data/notes.txt"
paths=$(complete_words qorvalin upload "$work/data/")
grep -qx "$work/data/1.json" <<<"$paths" && grep -qx "$work/data/今日" <<<"$paths" || fail "upload completes $paths"
grep -qx "$work/data/notes.txt" <<<"$paths" && fail "upload offers a file that is no data file"

# The installed launcher keeps its files in the user's data folder, and the
# completion finds the store list there.
version=$("${env_home[@]}" "$usr/bin/qorvalin" --version)
grep -qF "安装版" <<<"$version" && grep -qF ": $work/home/.local/share/qorvalin" <<<"$version" ||
  fail "an installed program says: $version"
settings="$work/home/.local/share/qorvalin/软件配置/配置文件"
mkdir -p "$settings"
printf '[店铺]\r\n1=默认店铺\r\n2=二店\r\n' | iconv -f UTF-8 -t GBK >"$settings/店铺列表.ini"
stores=$(complete_words qorvalin upload --store '二')
[ "$stores" = 二店 ] || fail "--store completes '$stores'"
echo "installed files: all checked"
