#!/usr/bin/env bash
# Inside the virtual display and session bus: the accessibility bus, the
# window, and a pyatspi client reading and pressing its controls.
set -uo pipefail
probe="$1"
work="$2"
here="$(cd "$(dirname "$0")" && pwd)"

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/bus.log" 2>&1 &
launcher=$!
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  kill "$launcher" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

owned=no
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true"; then
    owned=yes
    break
  fi
  sleep 0.1
done
if [ "$owned" != yes ]; then
  echo "the accessibility bus (org.a11y.Bus) did not start:"
  cat "$work/bus.log"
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
if [ $status -ne 0 ]; then
  echo "--- application stderr ---"
  cat "$work/probe.err"
fi
exit $status
