#!/usr/bin/env bash
# The bash completion of the programs, run as bash-completion runs it: each
# case a command line being typed and the words it must offer. The port list
# comes from a stand-in hexpour on PATH that lists two ports.
# Usage: completion_test.sh COMPLETION_FILE
set -uo pipefail
completion=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/files/board"
cat >"$work/bin/hexpour" <<'LIST'
#!/bin/sh
printf '/dev/serial/by-id/usb-FTDI_A-if00-port0  USB 0403:6001 FTDI\n/dev/ttyS0  on-board UART (16550A)\n'
LIST
chmod +x "$work/bin/hexpour"
touch "$work/files/app.hex" "$work/files/app.s19" "$work/files/notes.txt"

# line | the words offered, sorted
cases=(
  "hexpour --ch|--check"
  "hexpour -c|-c1 -c2 -c3 -c4 -c5 -c6 -c7 -c8 -c9"
  "hexpour --de|--device="
  "hexpour --st|--station="
  "hexpour --log=ap|app.hex app.s19"
  "hexpour --ev|--events="
  "hexpour --events=|json"
  "hexpour --station=|/dev/serial/by-id/usb-FTDI_A-if00-port0 /dev/ttyS0 usb"
  "hexpour --station=u|usb"
  "hexpour --pad=|"
  "hexpour --wait=|"
  "hexpour --settle=1|"
  "hexpour --serial-f|--serial-file= --serial-form="
  "hexpour --serial-form=b|bcd be"
  "hexpour --serial-list=ap|app.hex app.s19"
  "hexpour --serial=|"
  "hexpour -r --device=|/dev/serial/by-id/usb-FTDI_A-if00-port0 /dev/ttyS0"
  "hexpour --device=/dev/t|/dev/ttyS0"
  "keytap --device=/dev/s|/dev/serial/by-id/usb-FTDI_A-if00-port0"
  "keytap --|--device="
  "ferrolo --device=/dev/ttyS0 |app.hex app.s19 board"
  "vtarget --r|--raw"
  "vtarget --pace 1920 -- hexp|hexpour"
)
status=0
for case in "${cases[@]}"; do
  line=${case%%|*}
  want=${case#*|}
  got=$(cd "$work/files" && PATH="$work/bin:/usr/bin:/bin" bash --norc -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    line=$2
    # The words as bash splits them: at blanks, and "=" a word of its own.
    read -ra COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *[\ =] ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    "$(complete -p "${COMP_WORDS[0]}" | sed "s/.*-F \([^ ]*\) .*/\1/")"
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "
  ' bash "$completion" "$line" 2> >(grep -v 'compopt: not currently executing' >&2))
  if [ "$got" != "$want" ]; then
    echo "FAILED: '$line' offers '$got', not '$want'"
    status=1
  fi
done
[ $status -eq 0 ] && echo "all ${#cases[@]} command lines complete as they should"
exit $status
