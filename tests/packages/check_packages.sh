#!/usr/bin/env bash
# Makes the Debian package from the Linux build, the zip from the Windows
# build and the arm64 Debian package from the arm64 build, and checks that
# each holds the files it should; lintian must report no error on a package.
#   tests/packages/check_packages.sh LINUX_BUILD_DIR [WINDOWS_BUILD_DIR [ARM64_BUILD_DIR]]
set -euo pipefail
source "$(dirname "$0")/schedules.sh"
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

# The maintainer scripts: by what they hold, then run (where this user may
# make a private mount namespace) against systemd's directories of their
# own, with deb-systemd-invoke and systemctl stubs that log their calls.
check_maintainer_scripts() {  # check_maintainer_scripts DEB
  local control log
  control=$(mktemp -d)
  dpkg-deb -e "$1" "$control"
  for script in postinst prerm postrm; do
    if [ -x "$control/$script" ] && sh -n "$control/$script"; then
      echo "   has the maintainer script $script"
    else
      echo "   MISSING or broken maintainer script $script"
      status=1
    fi
  done
  if grep -q 'if \[ -d /run/systemd/system \]' "$control/postinst" &&
    grep -q 'systemctl --system daemon-reload' "$control/postinst" &&
    grep -q 'systemctl --system daemon-reload' "$control/postrm" &&
    grep -q '/etc/systemd/system/\*.wants/dorvex@\*.timer' "$control/prerm" &&
    grep -q '\[ "$1" = remove \]' "$control/prerm"; then
    echo "   postinst and postrm reload systemd where it runs; prerm on removal disables the timers"
  else
    echo "   the maintainer scripts do not reload systemd or disable the timers"
    status=1
  fi
  mkdir "$control/bin"
  log="$control/log"
  for stub in deb-systemd-invoke systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>%s\n' "$stub" "$log" >"$control/bin/$stub"
    chmod +x "$control/bin/$stub"
  done
  # Two enabled timers, a systemd that runs, and a copy in /usr/local/bin.
  # The namespace's mounts hide the machine's own directories, which must
  # be there to mount on: nothing is made outside it.
  if [ -d /etc/systemd/system ] && [ -d /run/systemd ] && [ -d /usr/local/bin ] &&
    unshare -m sh -c '
      mount -t tmpfs none /etc/systemd/system && mount -t tmpfs none /run/systemd &&
      mount -t tmpfs none /usr/local/bin || exit 99
      mkdir /run/systemd/system /etc/systemd/system/timers.target.wants
      for board in srv-bbs-dorvex srv-bbs-weekly; do
        ln -s /usr/lib/systemd/system/dorvex@.timer \
          /etc/systemd/system/timers.target.wants/dorvex@$board.timer
      done
      # One enabled from the copy cmake --install made, which stays.
      ln -s /usr/local/lib/systemd/system/dorvex@.timer \
        /etc/systemd/system/timers.target.wants/dorvex@srv-bbs-local.timer
      mkdir /etc/systemd/system/dorvex@srv-bbs-dorvex.service.d
      touch /etc/systemd/system/dorvex@srv-bbs-dorvex.service.d/override.conf
      touch /usr/local/bin/dorvex
      export PATH="$1/bin:$PATH"
      sh "$1/postinst" configure 2>"$1/postinst.err"
      sh "$1/prerm" upgrade >"$1/upgrade.out" &&
        ls /etc/systemd/system/timers.target.wants >"$1/after-upgrade"
      sh "$1/prerm" remove >"$1/remove.out" &&
        ls -A /etc/systemd/system/timers.target.wants >"$1/after-remove"
      sh "$1/postrm" remove >"$1/postrm.out"
      sh "$1/postrm" purge >"$1/purge.out"' sh "$control" 2>/dev/null; then
    expected="systemctl --system daemon-reload
deb-systemd-invoke stop dorvex@srv-bbs-dorvex.timer
deb-systemd-invoke stop dorvex@srv-bbs-weekly.timer
systemctl --system daemon-reload
systemctl --system daemon-reload"
    said="dorvex: disabled the timer dorvex@srv-bbs-dorvex.timer
dorvex: the timer dorvex@srv-bbs-local.timer stays enabled: it runs from /usr/local/lib/systemd/system/dorvex@.timer, not from the package
dorvex: disabled the timer dorvex@srv-bbs-weekly.timer"
    purged="dorvex: left /etc/systemd/system/dorvex@srv-bbs-dorvex.service.d/, drop-ins made for dorvex: rm -r /etc/systemd/system/dorvex@srv-bbs-dorvex.service.d removes them"
    if [ "$(cat "$log")" = "$expected" ] && [ "$(wc -l <"$control/after-upgrade")" -eq 3 ] &&
      [ ! -s "$control/upgrade.out" ] &&
      [ "$(cat "$control/after-remove")" = "dorvex@srv-bbs-local.timer" ] &&
      [ "$(cat "$control/remove.out")" = "$said" ] && [ ! -s "$control/postrm.out" ] &&
      [ "$(cat "$control/purge.out")" = "$purged" ]; then
      echo "   run: the package's timers are stopped, disabled and named on removal only," \
        "another copy's named and left; a purge names the drop-ins it leaves"
    else
      echo "   run: the maintainer scripts did otherwise:"
      sed 's/^/     /' "$log" "$control/after-upgrade" "$control/after-remove" \
        "$control/remove.out" "$control/purge.out"
      status=1
    fi
    if [ "$(cat "$control/postinst.err")" = \
      "warning: dorvex is also installed in /usr/local/bin, which comes first in PATH" ]; then
      echo "   run: postinst names the copy in /usr/local/bin"
    else
      echo "   run: postinst said: $(cat "$control/postinst.err")"
      status=1
    fi
  else
    echo "   run: skipped (needs root for a private mount namespace, and systemd's directories)"
  fi
  rm -rf "$control"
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
  # So do the manual's and the README's crontab lines and drop-ins.
  for file in "$unpacked/usr/share/man/man1/dorvex.1.gz" "$unpacked/usr/share/man/man1/dorvex-view.1.gz" \
    "$unpacked/usr/share/doc/dorvex/README.md"; do
    check_schedules "$file" /usr/bin
  done
  rm -rf "$unpacked"
  check_maintainer_scripts "$deb"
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
