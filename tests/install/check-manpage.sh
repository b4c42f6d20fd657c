#!/usr/bin/env bash
# check-manpage.sh PAGE: the page renders as a manual page without a single warning.
set -euo pipefail
command -v groff >/dev/null || { echo "skipped: groff is not installed (package groff-base)"; exit 77; }
warnings=$(groff -man -Tutf8 -ww -z "$1" 2>&1)
if [ -n "$warnings" ]; then
  echo "$1: groff warns:"; echo "$warnings"; exit 1
fi
# A page that renders to nothing would pass the line above.
groff -man -Tutf8 -ww -P-cbou "$1" 2>/dev/null | grep -q '^NAME' || { echo "$1: no NAME section rendered"; exit 1; }
