#!/usr/bin/env bash
# check-metainfo.sh FILE VERSION: the AppStream metadata validates offline with no error,
# warning or hint above pedantic, and lists a release of this version.
set -euo pipefail
command -v appstreamcli >/dev/null || { echo "skipped: appstreamcli is not installed (package appstream)"; exit 77; }
appstreamcli validate --no-net --strict "$1"
grep -q "<release version=\"$2\"" "$1" || { echo "$1: no <release version=\"$2\">"; exit 1; }
