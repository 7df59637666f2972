#!/usr/bin/env bash
# Checks the systemd units with systemd-analyze verify, for one board's
# instance and with the built program in the place of the installed one:
# any complaint fails, not only the errors that make verify exit non-zero.
#   tests/packages/verify_units.sh DORVEX_PROGRAM
set -euo pipefail
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: the units are not checked"
  exit 77
fi
here=$(cd "$(dirname "$0")/../.." && pwd)
units=$(mktemp -d)
trap 'rm -rf "$units"' EXIT
instance=$(systemd-escape --path /srv/bbs/dorvex)
sed "s|@DORVEX_BINDIR@/dorvex|$1|" "$here/packaging/systemd/dorvex@.service.in" \
  > "$units/dorvex@$instance.service"
cp "$here/packaging/systemd/dorvex@.timer" "$units/dorvex@$instance.timer"
complaints=$(cd "$units" && systemd-analyze verify --man=no \
  "dorvex@$instance.service" "dorvex@$instance.timer" 2>&1) || {
  echo "$complaints"
  exit 1
}
if [ -n "$complaints" ]; then
  echo "$complaints"
  exit 1
fi
echo "systemd-analyze verify: dorvex@$instance.service and .timer are clean"
