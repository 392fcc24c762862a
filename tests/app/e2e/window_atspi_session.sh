#!/usr/bin/env bash
# Inside the virtual display and session bus: the accessibility bus, the
# program on the repository, and the AT-SPI client driving it.
set -uo pipefail
program="$1"
work="$2"
repo="$3"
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

for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true"; then
    break
  fi
  sleep 0.1
done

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
