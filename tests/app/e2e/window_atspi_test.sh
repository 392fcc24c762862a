#!/usr/bin/env bash
# The real window under a virtual display, clicked through with its
# automation ids by an AT-SPI client, against a repository made with git.
# Exit 77 (skipped) when the display or accessibility tools are missing.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../support/a11y_session.sh"
a11y_require Xvfb git

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
a11y_private_home "$work"

repo="$work/repo"
git init -q -b main "$repo"
git -C "$repo" config user.name "Ada Tester"
git -C "$repo" config user.email "ada@example.com"
printf 'one\ntwo\n' >"$repo/a.txt"
git -C "$repo" add a.txt
git -C "$repo" commit -q -m "Initial commit"
printf 'one\nTWO\n' >"$repo/a.txt"
printf 'note\n' >"$repo/note.txt"

xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- bash "$here/window_atspi_session.sh" "$program" "$work" "$repo"
