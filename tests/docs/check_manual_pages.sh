#!/usr/bin/env bash
# The manual pages as the install writes them hold no control byte but the
# line ends (a stray form feed once showed as "history-journaR,"), and groff
# renders them with every warning on and says nothing.
#   tests/docs/check_manual_pages.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
command -v groff >/dev/null || { echo "groff is not installed: the manual pages are not rendered"; exit 77; }
status=0
for page in "$source_dir"/docs/*.1.in; do
  name=$(basename "$page" .in)
  if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$page"; then
    echo "$name: holds a control byte:"
    LC_ALL=C grep -n $'[\x01-\x08\x0b-\x1f\x7f]' "$page" | cat -A | head -n 5
    status=1
  fi
  warnings=$(groff -man -ww -z "$page" 2>&1 || true)
  if [ -n "$warnings" ]; then
    echo "$name: groff -man -ww says:"
    echo "$warnings" | head -n 10
    status=1
  else
    echo "$name: no control byte, and groff -man -ww renders it quietly"
  fi
done
exit $status
