#!/usr/bin/env bash
# validate.sh desktop-file-validate|appstreamcli FILE: the file passes its
# validator without errors or warnings. Exit 77 when the validator is missing.
set -euo pipefail
tool="$1"
file="$2"
if ! command -v "$tool" >/dev/null 2>&1; then
  echo "skipped: $tool is not installed"
  exit 77
fi
case "$tool" in
  desktop-file-validate)
    out="$(desktop-file-validate "$file" 2>&1)" || { echo "$out"; exit 1; }
    # Hints are not failures; errors and warnings are.
    if grep -qE "error|warning" <<<"$out"; then
      echo "$out"
      exit 1
    fi
    ;;
  appstreamcli)
    appstreamcli validate --no-net --explain "$file"
    ;;
esac
echo "valid: $file"
