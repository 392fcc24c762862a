#!/usr/bin/env bash
# Inside the virtual display and session bus: the accessibility bus, the
# program on the repository, and the AT-SPI client driving it.
set -uo pipefail
program="$1"
work="$2"
repo="$3"
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/../../support/a11y_session.sh"
a11y_start_bus "$work/bus.log"

GIT_CLIENT_REPO="$repo" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
  "$program" >"$work/app.out" 2>"$work/app.err" &
app=$!

/usr/bin/python3 "$here/window_atspi_drive.py" "$app" "$repo"
status=$?
if [ $status -ne 0 ]; then
  echo "--- program stderr ---"
  cat "$work/app.err"
fi
exit $status
