#!/bin/sh
# Started by ferrolo as: ferrolo.sh FILE PORT-WORD [-r] [-s]
# (each its own argument, the port word --device=PATH or -cN). Runs the
# loader beside this script with the option words and the file on its
# standard input. ferrolo follows the load through the loader's events, one
# JSON object a line on standard output (--events=json); messages go to
# standard error, which ferrolo shows when the load fails.
# Edit to taste.
file=$1
shift
if [ ! -r "$file" ] || [ -d "$file" ]; then
  printf 'ferrolo.sh: cannot read %s\n' "$file" >&2
  exit 1
fi
here=$(dirname -- "$0")
loader="$here/hexpour"
[ -x "$loader" ] || loader=hexpour
exec "$loader" --events=json "$@" < "$file"
