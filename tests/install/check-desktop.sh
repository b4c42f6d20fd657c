#!/usr/bin/env bash
# check-desktop.sh RESOURCES ID: the desktop file passes desktop-file-validate without a word
# (it exits 0 on warnings), and it, the metadata and the icons all go by the one id.
set -euo pipefail
dir=$1 id=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for file in "$id.desktop" "$id.metainfo.xml" "$id.svg" "$id.png"; do
  [ -f "$dir/$file" ] || fail "$dir/$file is missing"
done
grep -qx "Icon=$id" "$dir/$id.desktop" || fail "the desktop file's Icon is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$dir/$id.metainfo.xml" \
  || fail "the metadata does not launch $id.desktop"
grep -q "<id>$id</id>" "$dir/$id.metainfo.xml" || fail "the metadata's id is not $id"
command -v desktop-file-validate >/dev/null || { ((failures == 0)) || exit 1
  echo "skipped: desktop-file-validate is not installed (package desktop-file-utils)"; exit 77; }
status=0
out=$(desktop-file-validate "$dir/$id.desktop" 2>&1) || status=$?
if [ $status -ne 0 ] || [ -n "$out" ]; then echo "$out"; fail "desktop-file-validate"; fi
exit $((failures > 0))
