#!/usr/bin/env bash
# check_man_page.sh BIN PAGE: the page formats without warnings and names
# every option of BIN --help, the environment variables and the endpoint.
set -euo pipefail
bin="$1"
page="$2"
if ! command -v groff >/dev/null 2>&1; then
  echo "skipped: groff is not installed"
  exit 77
fi
warnings="$(groff -man -ww -z "$page" 2>&1)"
if [ -n "$warnings" ]; then
  echo "groff warns about $page:"
  echo "$warnings"
  exit 1
fi
text="$(LC_ALL=C.UTF-8 groff -man -Tutf8 "$page" 2>/dev/null | sed 's/.\x08//g')"
status=0
for option in $("$bin" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
  if ! grep -qF -- "$option" <<<"$text"; then
    echo "the man page does not mention $option"
    status=1
  fi
done
for name in GIT_CLIENT_REPO GIT_CLIENT_SAMPLE GIT_CLIENT_SCREEN GIT_CLIENT_SPLIT GIT_CLIENT_FLAP_OPEN \
    XDG_RUNTIME_DIR "AUTOMATION ENDPOINT" '{"request":"controls"}' '{"request":"screenshot","path":'; do
  if ! grep -qF -- "$name" <<<"$text"; then
    echo "the man page does not mention $name"
    status=1
  fi
done
[ $status -eq 0 ] && echo "the man page covers every option"
exit $status
