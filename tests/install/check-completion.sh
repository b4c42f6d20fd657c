#!/usr/bin/env bash
# check-completion.sh COMPLETION: what Tab offers after each line of a table, with a stand-in
# location-export whose "list" prints two backups (the real one is tested on its own).
set -uo pipefail
source "$1" || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/backups" "$work/out/folder"
touch "$work/out/fixes.kml" "$work/out/fixes.gpx"
stub=$work/location-export
cat > "$stub" <<STUB
#!/usr/bin/env bash
[ "\$*" = "--backup-root $work/backups list" ] || exit 2
printf '1\tiPhone\t/b/one\t\n2\tiPad\t/b/two\tencrypted\n'
STUB
chmod +x "$stub"

failures=0
# expect LINE WANTED: LINE is split at spaces (a trailing space starts an empty word);
# WANTED is the sorted offers, joined by spaces.
expect() {
  local line=$1 wanted=$2
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$stub
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _location_export
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
  got=${got% }
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: '$line': got '$got', wanted '$wanted'"; failures=$((failures + 1))
  fi
}

cd "$work/out"
expect "location-export " "days export list tree"
expect "location-export ex" "export"
expect "location-export --backup-root $work/backups t" "tree"
expect "location-export --" "--backup-root --bbox --format --help --near --output --password-file --since --source --until --version"
expect "location-export tree --p" "--password-file"
expect "location-export tree --s" "--since --source"
expect "location-export tree --source " "cdma cell photo wifi workout"
expect "location-export tree --source cell,w" "cell,wifi cell,workout"
expect "location-export days --" "--backup-root --bbox --help --near --password-file --since --source --until --version"
expect "location-export tree --near " ""
expect "location-export list --" "--backup-root --help --version"
expect "location-export export --f" "--format"
expect "location-export export --format " "csv geojson gpx kml kml-times kmz"
expect "location-export export --format g" "geojson gpx"
expect "location-export export -f c" "csv"
expect "location-export export --format = " "csv geojson gpx kml kml-times kmz"
expect "location-export export --format = k" "kml kml-times kmz"
expect "location-export export --output fi" "fixes.gpx fixes.kml"
expect "location-export export --password-file fi" "fixes.gpx fixes.kml"
expect "location-export export -o fo" "folder"
expect "location-export export --output " "- fixes.gpx fixes.kml folder"
expect "location-export --backup-root $work/b" "$work/backups"
expect "location-export --backup-root $work/backups tree " "1 2"
expect "location-export --backup-root $work/backups days " "1 2"
expect "location-export --backup-root $work/backups export -o x.kml 2" "2"
expect "location-export export --backup-root $work/backups --format kml " "1 2"
expect "location-export --backup-root $work/backups tree 1/" ""
expect "location-export tree " ""
expect "location-export --backup-root $work/backups list " ""
expect "location-export --backup-root $work/elsewhere tree " ""
exit $((failures > 0))
