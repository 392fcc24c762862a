#!/usr/bin/env bash
# Prepares a repository (two hunks in a.txt, an untracked b.txt, a remote
# served over smart HTTP with one commit more), then runs session.sh inside a
# virtual display with a private session bus. Exit 77 (skipped) when the
# tools are not installed.
set -euo pipefail
bin="$1"
source_dir="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../support/a11y_session.sh"
a11y_require git

work="$(mktemp -d)"
server_dir="$work/server"
cleanup() {
  "$source_dir/scripts/servers/lighttpd-git" stop "$server_dir" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/run"
mkdir -p "$work/home" "$server_dir/repos"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0
unset GIT_SSL_CAINFO CURL_CA_BUNDLE SSL_CERT_FILE SSL_CERT_DIR REQUESTS_CA_BUNDLE
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS GIT_DIR GIT_WORK_TREE
git config --global user.name "Endpoint Test"
git config --global user.email "endpoint@example.invalid"
git config --global init.defaultBranch main

repo="$work/repo"
mkdir "$repo"
(
  cd "$repo"
  git init -q
  for i in $(seq 1 20); do echo "line $i"; done >a.txt
  git add a.txt
  git commit -qm "Initial lines"
)
# The remote: a bare copy served by lighttpd, one commit ahead.
git clone -q --bare "$repo" "$server_dir/repos/served.git"
git clone -q "$server_dir/repos/served.git" "$work/other"
(
  cd "$work/other"
  echo "from elsewhere" >remote.txt
  git add remote.txt
  git commit -qm "Remote work"
  git push -q origin main
)
port="$("$source_dir/scripts/servers/lighttpd-git" start "$server_dir")"
git -C "$repo" remote add origin "http://127.0.0.1:$port/git/served.git"
served_head="$(git -C "$server_dir/repos/served.git" rev-parse main)"

# Working changes: line 2 and line 19 (two hunks), an untracked file.
sed -i -e 's/^line 2$/line 2 changed/' -e 's/^line 19$/line 19 changed/' "$repo/a.txt"
echo "brand new" >"$repo/b.txt"

xvfb-run -a -s "-screen 0 1400x1000x24" \
  dbus-run-session -- bash "$here/session.sh" "$bin" "$repo" "$work" "$served_head"
