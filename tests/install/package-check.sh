#!/usr/bin/env bash
# package-check.sh WHAT OUT_DIR VERSION: one check of the .deb that package-build.sh made.
#   contents  both programs, the manual pages, the completion, the metadata, the desktop
#             file and the icons, at their places under /usr
#   depends   on Qt (network too), SQLite, libplist, OpenSSL and minizip
#   runs      the programs unpacked with dpkg -x start (--version of both)
#   lintian   no error
set -euo pipefail
what=$1 out=$2 version=$3
command -v dpkg-deb >/dev/null || { echo "skipped: dpkg-deb is not installed"; exit 77; }
debs=("$out"/*.deb)
# Only a skipped package.build leaves none (a failed one keeps this check from running).
[ -f "${debs[0]}" ] || { echo "skipped: no package was made in $out (see install.package.build)"; exit 77; }
deb=${debs[0]}
id=io.github.locationbrowser.LocationBrowser
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

case $what in
  contents)
    listing=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
    for path in usr/bin/location-browser usr/bin/location-export \
        usr/share/man/man1/location-export.1.gz usr/share/man/man1/location-browser.1.gz \
        usr/share/bash-completion/completions/location-export \
        usr/share/metainfo/$id.metainfo.xml usr/share/applications/$id.desktop \
        usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/icons/hicolor/256x256/apps/$id.png \
        usr/share/doc/location-browser/copyright usr/share/doc/location-browser/changelog.gz; do
      grep -qx "\./$path" <<<"$listing" || fail "$path is not in the package"
    done
    outside=$(grep -v '^\./usr/' <<<"$listing" | grep -vx '\./' || true)
    [ -z "$outside" ] || fail "outside /usr: $outside"
    ;;
  depends)
    info=$(dpkg-deb -I "$deb")
    grep -q "^ Version: $version\$" <<<"$info" || fail "version is not $version"
    depends=$(sed -n 's/^ Depends: //p' <<<"$info")
    for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libsqlite3-0 libplist libssl3 libminizip; do
      grep -qE "(^|, )$package[^,]* " <<<"$depends, " || fail "Depends lacks $package: $depends"
    done
    ;;
  runs)
    work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
    dpkg -x "$deb" "$work"
    got=$("$work/usr/bin/location-export" --version) || fail "location-export --version failed"
    [ "$got" = "location-export $version" ] || fail "location-export --version says '$got'"
    # Needs no display: the window's options are read before it opens.
    got=$(timeout 30 "$work/usr/bin/location-browser" --version) || fail "location-browser --version failed"
    [ "$got" = "location-browser $version" ] || fail "location-browser --version says '$got'"
    file "$work/usr/bin/location-export" "$work/usr/bin/location-browser" | grep -v ', stripped' \
      && fail "a program is not stripped"
    ;;
  lintian)
    command -v lintian >/dev/null || { echo "skipped: lintian is not installed"; exit 77; }
    # Root is warned about, not refused; the verdict is in the tags.
    report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
    [ -z "$report" ] || echo "$report"
    ! grep -q '^E: ' <<<"$report" || fail "lintian reports errors"
    ;;
  *) echo "unknown check $what"; exit 2 ;;
esac
exit $((failures > 0))
