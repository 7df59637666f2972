#!/usr/bin/env bash
# Runs the README's three install commands as they are written (with a build
# directory of this test's own) into a scratch DESTDIR, and checks what they
# install: the programs, the manual pages, the README, and the systemd units,
# whose service names the program where this install put it.
#   tests/packages/install_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t commands < <(awk '/^Installing, as root/ { found = 1 }
  found && /^    cmake / { sub(/^    /, ""); print }
  found && /^    cmake --install/ { exit }' "$here/README.md")
if [ ${#commands[@]} -ne 3 ]; then
  echo "the README's Installing paragraph has ${#commands[@]} commands, not 3"
  exit 1
fi
for command in "${commands[@]}"; do
  echo "== $command"
  (cd "$here" && DESTDIR="$work/root" eval "${command//build-release/$work/build}") >"$work/log" 2>&1 || {
    cat "$work/log"
    echo "failed: $command"
    exit 1
  }
done

status=0
root="$work/root/usr/local"
for file in bin/dorvex bin/dorvex-view share/man/man1/dorvex.1.gz share/man/man1/dorvex-view.1.gz \
  share/doc/dorvex/README.md share/doc/dorvex/examples/DORVEX.CFG \
  lib/systemd/system/dorvex@.service lib/systemd/system/dorvex@.timer; do
  if [ -e "$root/$file" ]; then
    echo "   has /usr/local/$file"
  else
    echo "   MISSING /usr/local/$file"
    status=1
  fi
done
if grep -qx 'ExecStart=/usr/local/bin/dorvex -q -C %f' "$root/lib/systemd/system/dorvex@.service"; then
  echo "   the service runs /usr/local/bin/dorvex"
else
  echo "   the service does not run /usr/local/bin/dorvex:"
  grep ExecStart "$root/lib/systemd/system/dorvex@.service" || true
  status=1
fi
"$root/bin/dorvex" --version >/dev/null || status=1
if command -v systemd-analyze >/dev/null; then
  units="$work/root/etc/systemd/system"
  instance=$(systemd-escape --path /srv/bbs/dorvex)
  mkdir -p "$units" "$work/root/usr/lib/systemd"
  # The system's own units, which these depend on (sysinit.target, ...).
  cp -a /usr/lib/systemd/system "$work/root/usr/lib/systemd/" 2>/dev/null || true
  cp "$root/lib/systemd/system/dorvex@.service" "$units/dorvex@$instance.service"
  cp "$root/lib/systemd/system/dorvex@.timer" "$units/dorvex@$instance.timer"
  # Only what is said of these units counts: the copied system units are
  # this machine's.
  complaints=$(systemd-analyze --root="$work/root" verify --man=no \
    "$units/dorvex@$instance.service" "$units/dorvex@$instance.timer" 2>&1 | grep dorvex || true)
  if [ -z "$complaints" ]; then
    echo "   systemd-analyze --root=DESTDIR verify: clean"
  else
    echo "$complaints"
    status=1
  fi
fi
exit $status
