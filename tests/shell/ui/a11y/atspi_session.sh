#!/usr/bin/env bash
# Inside the virtual display and session bus: the accessibility bus, a
# settings portal preferring dark, the window, and a pyatspi client reading
# and pressing its controls.
set -uo pipefail
probe="$1"
work="$2"
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/../../../support/a11y_session.sh"
/usr/bin/python3 "$here/fake_portal.py" >"$work/portal.log" 2>&1 &
a11y_pids+=($!)
a11y_start_bus "$work/bus.log"
if ! a11y_wait_for_name org.freedesktop.portal.Desktop; then
  echo "the settings portal stand-in did not start:"
  cat "$work/portal.log"
  exit 1
fi

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$probe" >"$work/probe.out" 2>"$work/probe.err" &
app=$!

/usr/bin/python3 "$here/atspi_probe.py" "$app"
status=$?
if [ $status -eq 0 ] && ! grep -q "^pressed 1$" "$work/probe.out"; then
  echo "the application was not pressed; its output:"
  cat "$work/probe.out"
  status=1
fi
# Without --theme the window follows the desktop's dark preference.
if [ $status -eq 0 ] && ! grep -q "^theme dark$" "$work/probe.out"; then
  echo "the window did not follow the desktop's dark preference; its output:"
  cat "$work/probe.out"
  status=1
fi
if [ $status -ne 0 ]; then
  echo "--- application stderr ---"
  cat "$work/probe.err"
fi
exit $status
