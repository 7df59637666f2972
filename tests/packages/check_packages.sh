#!/usr/bin/env bash
# Makes the Debian package from the Linux build, the zip from the Windows
# build and the arm64 Debian package from the arm64 build, and checks that
# each holds the files it should; lintian must report no error on a package.
#   tests/packages/check_packages.sh LINUX_BUILD_DIR [WINDOWS_BUILD_DIR [ARM64_BUILD_DIR]]
set -euo pipefail
status=0

expect() {  # expect LISTING FILE...
  local listing=$1
  shift
  for file in "$@"; do
    if grep -qx "$file" <<<"$listing"; then
      echo "   has $file"
    else
      echo "   MISSING $file"
      status=1
    fi
  done
}

check_deb() {  # check_deb BUILD_DIR ARCHITECTURE
  local build deb listing
  build=$(cd "$1" && pwd)
  echo "== Debian package ($2)"
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(ls "$build"/dorvex_*_"$2".deb | head -n 1)
  echo "   $(basename "$deb")"
  listing=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
  expect "$listing" /usr/bin/dorvex /usr/bin/dorvex-view /usr/share/man/man1/dorvex.1.gz \
    /usr/share/man/man1/dorvex-view.1.gz /usr/share/doc/dorvex/copyright \
    /usr/share/doc/dorvex/changelog.gz \
    /usr/share/doc/dorvex/README.md /usr/share/doc/dorvex/examples/DORVEX.CFG \
    /usr/lib/systemd/system/dorvex@.service /usr/lib/systemd/system/dorvex@.timer
  # The service names the program where the package puts it.
  local unpacked
  unpacked=$(mktemp -d)
  dpkg-deb -x "$deb" "$unpacked"
  if grep -qx 'ExecStart=/usr/bin/dorvex -q -C %f' "$unpacked/usr/lib/systemd/system/dorvex@.service"; then
    echo "   the service runs /usr/bin/dorvex"
  else
    echo "   the service does not run /usr/bin/dorvex"
    status=1
  fi
  rm -rf "$unpacked"
  dpkg-deb -f "$deb" Package Version Architecture Depends | sed 's/^/   /'
  # The history of the counts is SQLite's: the package carries it.
  if dpkg-deb -f "$deb" Depends | grep -q 'libsqlite3-0'; then
    echo "   it depends on SQLite (libsqlite3-0)"
  else
    echo "   it does not depend on SQLite: the build found none"
    status=1
  fi
  # Debian's own check of the package: any error fails.
  if lintian --fail-on error --tag-display-limit 0 "$deb" 2>/dev/null | sed 's/^/   lintian: /'; then
    echo "   lintian: no error"
  else
    echo "   lintian reports errors"
    status=1
  fi
}

check_deb "$1" amd64

if [ $# -ge 2 ]; then
  windows=$(cd "$2" && pwd)
  echo "== Windows zip"
  (cd "$windows" && cpack -G ZIP >/dev/null)
  zip=$(ls "$windows"/dorvex-*.zip | head -n 1)
  echo "   $(basename "$zip")"
  listing=$(cmake -E tar tf "$zip" | sed 's|^[^/]*/||')
  expect "$listing" dorvex.exe dorvex-view.exe README.md LICENSE dorvex.1 dorvex-view.1 \
    examples/DORVEX.CFG
fi

if [ $# -ge 3 ]; then
  check_deb "$3" arm64
fi
exit $status
