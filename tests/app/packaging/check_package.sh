#!/usr/bin/env bash
# check_package.sh BUILD_DIR: `cmake --install` lays out the program, its
# desktop entry, icons, metainfo and man page under a prefix, and the
# installed program runs; CPack builds the Debian package, whose fields,
# contents and libraries are checked. Exit 77 when dpkg-deb is missing.
set -euo pipefail
build="$1"
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAILED: $*"
  status=1
}

expected_files=(
  bin/git-client
  share/applications/so.pexa.git-client.desktop
  share/metainfo/so.pexa.git-client.metainfo.xml
  share/man/man1/git-client.1.gz
  share/icons/hicolor/scalable/apps/so.pexa.git-client.svg
  share/doc/git-client/copyright
  share/doc/git-client/changelog.gz
)
for size in 16 24 32 48 64 128 256 512; do
  expected_files+=("share/icons/hicolor/${size}x${size}/apps/so.pexa.git-client.png")
done

# 1. cmake --install into a prefix.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in "${expected_files[@]}"; do
  [ -f "$work/prefix/$f" ] || fail "cmake --install did not install $f"
done
version="$("$work/prefix/bin/git-client" --version)" || fail "the installed program does not run"
[ "$version" = "git-client 0.1.0" ] || fail "the installed program says '$version'"
gzip -t "$work/prefix/share/man/man1/git-client.1.gz" || fail "the man page is not gzip"

# 2. The Debian package.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/package/git-client_*_*.deb)"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = git-client ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 0.1.0 ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = vcs ] || fail "Section is '$(field Section)'"
depends="$(field Depends)"
echo "Depends: $depends"
for dep in fonts-inter fonts-jetbrains-mono libgit2-1.5 libqt6gui6 libqt6widgets6 libqt6dbus6 \
    libssh-4 libcurl4 libssl3 libc6 libstdc++6; do
  # One item per line, its version constraint dropped.
  sed 's/, /\n/g; s/ ([^)]*)//g' <<<"$depends" | grep -qxF -- "$dep" || fail "Depends lacks $dep"
done
[ "$(field Recommends)" = git ] || fail "Recommends is '$(field Recommends)'"
contents="$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')"
for f in "${expected_files[@]}"; do
  grep -qF " ./usr/$f" <<<"$contents" || fail "the package lacks /usr/$f"
done
if grep -vE '^(d|-)' <<<"$contents" | grep -q .; then
  fail "the package holds entries that are neither files nor directories"
fi
if grep -v " root/root " <<<"$contents" | grep -q .; then
  fail "the package holds files not owned by root"
fi
if grep -E "^-" <<<"$contents" | grep -v "usr/bin/" | grep -qE "^-..x"; then
  fail "data files are executable"
fi
extra="$(sed 's/.* \.\///' <<<"$contents" | grep -vE '^usr/(share/)?$|^usr/(bin|share/(applications|metainfo|man|icons|doc))(/|$)' || true)"
[ -z "$extra" ] || fail "unexpected files in the package: $extra"

dpkg-deb -x "$deb" "$work/root"
if ldd "$work/root/usr/bin/git-client" | grep -q "not found"; then
  ldd "$work/root/usr/bin/git-client" | grep "not found"
  fail "the packaged program needs libraries that are not found"
fi
if file "$work/root/usr/bin/git-client" 2>/dev/null | grep -q "not stripped"; then
  fail "the packaged program is not stripped"
fi
"$work/root/usr/bin/git-client" --help >/dev/null || fail "the packaged program does not run"
desktop="$work/root/usr/share/applications/so.pexa.git-client.desktop"
grep -q "^Exec=git-client %F$" "$desktop" ||
  fail "the desktop entry does not start git-client with the files and folders it is given"
grep -q "^MimeType=.*inode/directory;" "$desktop" ||
  fail "the desktop entry does not offer to open folders"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
fi

# 3. lintian: no errors (warnings and informational tags are reported, not failed).
if command -v lintian >/dev/null 2>&1; then
  lintian_out="$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges" || true)"
  [ -z "$lintian_out" ] || echo "$lintian_out"
  if grep -q "^E: " <<<"$lintian_out"; then
    fail "lintian reports errors"
  fi
else
  echo "lintian is not installed: its check is skipped"
fi

[ $status -eq 0 ] && echo "package ok: $(basename "$deb"), $(stat -c %s "$deb") bytes"
exit $status
