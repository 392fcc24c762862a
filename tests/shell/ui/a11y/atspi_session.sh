#!/usr/bin/env bash
# Inside the virtual display and session bus: the accessibility bus, a
# settings portal preferring dark, the window, and a pyatspi client reading
# and pressing its controls.
set -uo pipefail
probe="$1"
work="$2"
here="$(cd "$(dirname "$0")" && pwd)"

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/bus.log" 2>&1 &
launcher=$!
/usr/bin/python3 "$here/fake_portal.py" >"$work/portal.log" 2>&1 &
portal=$!
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  kill "$launcher" "$portal" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

wait_for_name() {
  for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}
if ! wait_for_name org.a11y.Bus; then
  echo "the accessibility bus (org.a11y.Bus) did not start:"
  cat "$work/bus.log"
  exit 1
fi
if ! wait_for_name org.freedesktop.portal.Desktop; then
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
