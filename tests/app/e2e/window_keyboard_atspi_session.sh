#!/usr/bin/env bash
# Inside the virtual display and session bus: the accessibility bus, then
# the keyboard driver, which starts the program itself.
set -uo pipefail
program="$1"
work="$2"
repo="$3"
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/../../support/a11y_session.sh"
a11y_start_bus "$work/bus.log"

/usr/bin/python3 "$here/window_keyboard_atspi_drive.py" "$program" "$repo"
status=$?
if [ $status -ne 0 ]; then
  echo "--- program stderr ---"
  cat "$work/app.err"
fi
exit $status
