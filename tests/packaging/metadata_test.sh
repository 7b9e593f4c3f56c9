#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo: both pass their validators, they name
# each other and the icon that is installed, and the newest release the metainfo lists
# is the version of the build file.
#   metadata_test.sh SOURCE_DIR VERSION
set -uo pipefail
src="$1" version="$2"
metainfo="$src/packaging/org.quorvane.Quorvane.metainfo.xml"
desktop="$src/app/resources/org.quorvane.Quorvane.desktop"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

if ! out="$(appstreamcli validate --no-net "$metainfo" 2>&1)"; then
  fail "appstreamcli validate --no-net:"$'\n'"$out"
fi
# desktop-file-validate exits 0 on hints; a clean entry gives no output at all.
out="$(desktop-file-validate "$desktop" 2>&1)"
[ -z "$out" ] || fail "desktop-file-validate:"$'\n'"$out"

grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" \
  || fail "the metainfo does not launch $(basename "$desktop")"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[ -f "$src/app/resources/$icon.svg" ] || fail "the desktop entry's icon $icon has no $icon.svg"
newest="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)"
[ "$newest" = "$version" ] || fail "the newest release in the metainfo is $newest, the build file says $version"

[ "$failures" -eq 0 ] && echo "ok"
