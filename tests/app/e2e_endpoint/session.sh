#!/usr/bin/env bash
# Inside the virtual display and session bus: the accessibility bus, the
# window on the repository, the driver, then SIGTERM and a check that the
# window ended cleanly and removed its socket.
set -uo pipefail
bin="$1"
repo="$2"
work="$3"
served_head="$4"
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/../../support/a11y_session.sh"
a11y_start_bus "$work/bus.log"

GIT_CLIENT_REPO="$repo" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
  "$bin" >"$work/window.out" 2>"$work/window.err" &
app=$!
socket="$XDG_RUNTIME_DIR/so.pexa.git-client/$app.sock"
for _ in $(seq 1 100); do
  [ -S "$socket" ] && break
  sleep 0.1
done
if [ ! -S "$socket" ]; then
  echo "the window never opened its endpoint $socket"
  cat "$work/window.err"
  exit 1
fi

/usr/bin/python3 "$here/drive_session.py" "$bin" "$repo" "$work" "$app" "$served_head"
status=$?

# Without a runtime directory a window runs without an endpoint and says so once.
env -u XDG_RUNTIME_DIR GIT_CLIENT_REPO="$repo" QT_QPA_PLATFORM=xcb \
  "$bin" >/dev/null 2>"$work/no-runtime.err" &
second=$!
for _ in $(seq 1 100); do
  grep -q "automation endpoint" "$work/no-runtime.err" && break
  sleep 0.1
done
kill -TERM "$second"
wait "$second"
if [ "$(grep -c "automation endpoint" "$work/no-runtime.err")" != 1 ] ||
  ! grep -qx "git-client: no automation endpoint: XDG_RUNTIME_DIR is not set" "$work/no-runtime.err"; then
  echo "a window without XDG_RUNTIME_DIR said:"
  cat "$work/no-runtime.err"
  status=1
fi

# Ending the window: it closes cleanly and takes its socket with it.
kill -TERM "$app"
for _ in $(seq 1 100); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
wait "$app"
exit_status=$?
app=""
if [ $exit_status -ne 0 ]; then
  echo "the window ended with status $exit_status after SIGTERM"
  status=1
fi
if [ -e "$socket" ]; then
  echo "the socket $socket was left behind"
  status=1
fi
if [ $status -ne 0 ]; then
  echo "--- window stderr ---"
  cat "$work/window.err"
fi
exit $status
