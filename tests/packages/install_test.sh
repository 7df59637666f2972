#!/usr/bin/env bash
# Runs the README's install and uninstall commands as they are written (with
# a build directory of this test's own) into a scratch DESTDIR, and checks
# what they install: the programs, the manual pages, the README, and the
# systemd units, each naming the programs where this install put them; then,
# after a cpack in the same build directory, that the uninstall leaves
# nothing behind, not even an empty directory. Last, an install into a prefix
# of its own, with the package installed as far as dpkg-query says, warns in
# one line, and its uninstall removes it whole.
#   tests/packages/install_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/tests/packages/schedules.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t commands < <(awk '/^## / { found = ($0 == "## Installing and removing") }
  found && /^    cmake / { sub(/^    /, ""); print }' "$here/README.md")
if [ ${#commands[@]} -ne 4 ]; then
  echo "the README's Installing and removing section has ${#commands[@]} cmake commands, not 4"
  exit 1
fi
run_readme_command() {  # run_readme_command COMMAND
  echo "== $1"
  (cd "$here" && DESTDIR="$work/root" eval "${1//build-release/$work/build}") >"$work/log" 2>&1 || {
    cat "$work/log"
    echo "failed: $1"
    exit 1
  }
}

# The scratch root is the caller's; what the install makes in it is not.
mkdir "$work/root"
for command in "${commands[@]:0:3}"; do
  run_readme_command "$command"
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
# Cron's PATH has no /usr/local/bin: every schedule shown names it.
for file in "$root/share/man/man1/dorvex.1.gz" "$root/share/man/man1/dorvex-view.1.gz" \
  "$root/share/doc/dorvex/README.md" "$here/README.md"; do
  check_schedules "$file" /usr/local/bin
done
"$root/bin/dorvex" --version >/dev/null || status=1
if command -v systemd-analyze >/dev/null; then
  units="$work/units/etc/systemd/system"
  instance=$(systemd-escape --path /srv/bbs/dorvex)
  mkdir -p "$units" "$work/units/usr/lib/systemd"
  # The system's own units, which these depend on (sysinit.target, ...).
  cp -a /usr/lib/systemd/system "$work/units/usr/lib/systemd/" 2>/dev/null || true
  mkdir -p "$work/units/usr/local"
  cp -a "$root/bin" "$work/units/usr/local/"
  cp "$root/lib/systemd/system/dorvex@.service" "$units/dorvex@$instance.service"
  cp "$root/lib/systemd/system/dorvex@.timer" "$units/dorvex@$instance.timer"
  # Only what is said of these units counts: the copied system units are
  # this machine's.
  complaints=$(systemd-analyze --root="$work/units" verify --man=no \
    "$units/dorvex@$instance.service" "$units/dorvex@$instance.timer" 2>&1 | grep dorvex || true)
  if [ -z "$complaints" ]; then
    echo "   systemd-analyze --root verify: clean"
  else
    echo "$complaints"
    status=1
  fi
fi

# A package made in the same build directory rewrites install_manifest.txt
# with its own /usr paths; the uninstall goes by the install's own record.
if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
  (cd "$work/build" && cpack -G DEB >"$work/log" 2>&1) || { cat "$work/log"; exit 1; }
  if grep -qx /usr/bin/dorvex "$work/build/install_manifest.txt"; then
    echo "   cpack has rewritten install_manifest.txt with the package's paths"
  fi
else
  echo "   no cpack between install and uninstall: dpkg-deb or dpkg-shlibdeps is missing (dpkg-dev)"
fi
# Two timers enabled: one from the unit the uninstall removes, which it
# disables and names, and one from the package's, which it leaves.
wants="$work/root/etc/systemd/system/timers.target.wants"
mkdir -p "$wants"
ln -s /usr/local/lib/systemd/system/dorvex@.timer "$wants/dorvex@srv-bbs-dorvex.timer"
ln -s /usr/lib/systemd/system/dorvex@.timer "$wants/dorvex@srv-bbs-other.timer"
run_readme_command "${commands[3]}"
if [ ! -e "$wants/dorvex@srv-bbs-dorvex.timer" ] && [ ! -L "$wants/dorvex@srv-bbs-dorvex.timer" ] &&
  grep -q "Disabled the timer dorvex@srv-bbs-dorvex.timer, whose unit this removes" "$work/log" &&
  [ -L "$wants/dorvex@srv-bbs-other.timer" ] && ! grep -q srv-bbs-other "$work/log"; then
  echo "   the uninstall disabled and named the timer enabled from its unit, and no other"
else
  echo "   the uninstall did otherwise with the enabled timers:"
  ls -l "$wants" | sed 's/^/     /'
  sed 's/^/     /' "$work/log"
  status=1
fi
rm -r "$work/root/etc"  # the operator's, not the install's
left=$(cd "$work/root" && find . -mindepth 1)
if [ -z "$left" ]; then
  echo "   the uninstall removed everything the install put in place, and the directories it made"
else
  echo "   the uninstall left:"
  sed 's/^/     /' <<<"$left"
  status=1
fi

# The package installed too: a one-line warning, at most 80 columns.
mkdir "$work/bin"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin/dpkg-query"
PATH="$work/bin:$PATH" cmake --install "$work/build" --prefix "$work/prefix" >"$work/log" 2>"$work/err"
expected="warning: the dorvex package is installed too, in /usr/bin (dpkg -r dorvex)"
if [ "$(cat "$work/err")" = "$expected" ] && [ ${#expected} -le 80 ]; then
  echo "   with the package installed too, cmake --install warns: $expected"
else
  echo "   with the package installed too, cmake --install said: $(cat "$work/err")"
  status=1
fi
check_schedules "$work/prefix/share/man/man1/dorvex.1.gz" "$work/prefix/bin"
# Installed again over itself: the directories the first install made are
# still the install's to remove.
PATH="$work/bin:$PATH" cmake --install "$work/build" --prefix "$work/prefix" >"$work/log" 2>&1 ||
  { cat "$work/log"; status=1; }
cmake --build "$work/build" --target uninstall >"$work/log" 2>&1 || { cat "$work/log"; status=1; }
if [ -e "$work/prefix" ]; then
  echo "   the uninstall of the prefix's install, made twice, left $(find "$work/prefix" | head -n 3)"
  status=1
else
  echo "   the uninstall of the prefix's install, made twice, removed it whole"
fi
exit $status
