#!/usr/bin/env bash
# check-documented.sh PROGRAM PAGE [COMPLETION]: every option that PROGRAM --help lists is in
# its manual page (and in its completion), and its SYNOPSIS names exactly those options; for
# location-export also every command and every format name. Catches a new option or format
# that reaches --help and nothing else.
set -uo pipefail
program=$1 page=$2 completion=${3:-}
# --help prints before any window exists; the bound is for a program that opens one anyway.
help=$(QT_QPA_PLATFORM=offscreen timeout 30 "$program" --help) || { echo "$program --help failed"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# In roff a minus sign is \-; the page's text, with that undone, is what is searched.
text=$(sed 's/\\-/-/g' "$page")

# --help-all is Qt's own addition to every help text.
options=$(sed -n '/^Options:/,/^$/p' <<<"$help" | grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z0-9-]*' \
  | grep -oE -- '--[a-z][a-z0-9-]*' | grep -vx -- '--help-all')
[ -n "$options" ] || fail "no options found in --help"
for option in $options; do
  grep -qF -- "$option" <<<"$text" || fail "$page does not name $option"
  [ -z "$completion" ] || grep -qF -- "$option" "$completion" || fail "$completion does not offer $option"
done

# The SYNOPSIS names the very options of --help, short forms and --help-all among them.
synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' <<<"$text" | sed '$d')
listed=$(sed -n '/^Options:/,/^$/p' <<<"$help" | grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z0-9-]*' \
  | grep -oE -- '--?[a-zA-Z][a-z0-9-]*' | sort -u)
shown=$(grep -oE -- '(^|[^a-zA-Z0-9-])--?[a-zA-Z][a-z0-9-]*' <<<"$synopsis" | grep -oE -- '--?[a-zA-Z][a-z0-9-]*' | sort -u)
[ -n "$shown" ] || fail "$page: no options in SYNOPSIS"
while read -r option; do
  [ -z "$option" ] || fail "$page: SYNOPSIS lacks $option"
done < <(comm -23 <(echo "$listed") <(echo "$shown"))
while read -r option; do
  [ -z "$option" ] || fail "$page: SYNOPSIS names $option, which --help does not list"
done < <(comm -13 <(echo "$listed") <(echo "$shown"))

if [ -n "$completion" ]; then
  # Indented names opening the lines of a block: the commands, the formats.
  names() { sed -n "/^$1/,/^\$/p" <<<"$help" | sed 1d | grep -oE '^  [a-z][a-z0-9-]*( |$)' | tr -d ' '; }
  # A block that --help words otherwise is left out here, not failed: options are the point.
  commands=$(names 'Commands:')
  formats=$(names 'FORMAT is one of')
  [ -n "$commands" ] || echo "note: no \"Commands:\" block in --help; commands not compared"
  [ -n "$formats" ] || echo "note: no \"FORMAT is one of\" block in --help; formats not compared"
  for name in $commands $formats; do
    grep -qE "^\.B $name( |\$)" <<<"$text" || fail "$page has no entry for $name"
    grep -qE "(\"|[ ])$name([ \"]|\$)" "$completion" || fail "$completion does not offer $name"
  done
fi
exit $((failures > 0))
