#!/usr/bin/env bash
# package-build.sh BUILD_DIR OUT_DIR: the .deb from the tree as it is built (no second build).
set -euo pipefail
for tool in dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (packages dpkg-dev, file)"; exit 77; }
done
rm -rf "$2"
cpack -G DEB --config "$1/CPackConfig.cmake" -B "$2" >"$2.log" 2>&1 || { cat "$2.log"; exit 1; }
ls "$2"/*.deb
