#!/usr/bin/env bash
# The built menu entry and AppStream file pass the freedesktop validators
# with nothing to report (pedantic notes included), each carries its texts in
# all 26 languages, and the top entry of the Debian changelog and the newest
# release of the AppStream file are the project's version.
#   check_dist_files.sh DESKTOP_ENTRY METAINFO CHANGELOG VERSION
set -uo pipefail
desktop=$1 metainfo=$2 changelog=$3 version=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }

out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate exited $?"
[[ -z "$out" ]] || fail "desktop-file-validate: $out"

out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
grep -qE '^[EWIP]: ' <<<"$out" && fail "appstreamcli validate: $out"

# English and the 25 others.
count=$(grep -c '^Comment' "$desktop")
[[ $count -eq 26 ]] || fail "the desktop entry has $count comments, not 26"
count=$(grep -c '^Keywords' "$desktop")
[[ $count -eq 26 ]] || fail "the desktop entry has $count keyword lists, not 26"
count=$(grep -c '<summary' "$metainfo")
[[ $count -eq 26 ]] || fail "the AppStream file has $count summaries, not 26"

top=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog")
# A Debian revision (-1) may follow the upstream version.
[[ "${top%-*}" == "$version" ]] || fail "debian/changelog says $top, the project is $version"

# The AppStream file's newest release is the project's version too.
release=$(grep -m1 -o '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[[ "$release" == "$version" ]] || fail "the AppStream file's newest release is '$release', the project is $version"

((failed == 0)) && echo "ok: desktop entry, AppStream file and changelog version $version"
exit $failed
