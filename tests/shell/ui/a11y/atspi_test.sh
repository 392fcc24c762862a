#!/usr/bin/env bash
# Starts a virtual display with a private session bus and runs the AT-SPI
# check in it. Exit 77 (skipped) when the tools are not installed.
set -euo pipefail
probe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../../support/a11y_session.sh"
a11y_require
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- bash "$here/atspi_session.sh" "$probe" "$work"
