# Sourced by the install and package checks:
#   check_schedules FILE BINDIR
# Every crontab line (each command of it, split at &&) and every systemd
# ExecStart= or ExecStartPost= line in FILE (a manual page, gzip'd or not,
# or a README) must start its command with BINDIR/, the directory the
# install put the programs in: cron's PATH holds only /usr/bin and /bin.
# Sets status=1 otherwise; says how many lines it checked.
check_schedules() {  # check_schedules FILE BINDIR
  local file=$1 bindir=$2 text lines bad
  if [[ $file == *.gz ]]; then text=$(zcat "$file"); else text=$(cat "$file"); fi
  text=${text//\\-/-}
  lines=$(grep -E '^ *([0-9*,/-]+ +){5}[^ ]|^ *ExecStart(Post)?=[^ ]' <<<"$text" || true)
  bad=$(awk -v bindir="$bindir/" '
    {
      line = $0
      sub(/^ *ExecStart(Post)?=/, "", line) || sub(/^ *([0-9*,\/-]+ +)([0-9*,\/-]+ +)([0-9*,\/-]+ +)([0-9*,\/-]+ +)([0-9*,\/-]+ +)/, "", line)
      count = split(line, commands, /&&/)
      for (i = 1; i <= count; i++) {
        command = commands[i]
        sub(/^ +/, "", command)
        if (index(command, bindir) != 1) { print $0; break }
      }
    }' <<<"$lines")
  if [ -z "$lines" ]; then
    echo "   $(basename "$file"): no crontab line or drop-in"
    status=1
  elif [ -n "$bad" ]; then
    echo "   $(basename "$file"): lines that do not name the programs in $bindir:"
    sed 's/^/     /' <<<"$bad"
    status=1
  else
    echo "   $(basename "$file"): its $(wc -l <<<"$lines") crontab lines and drop-ins name $bindir/"
  fi
}
