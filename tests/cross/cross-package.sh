#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Packs the arm64 cross build as scripts/package.sh --arch arm64 does and checks what a
# user of an arm64 machine would get: the architecture in the file name and the control
# data, dependencies found among the arm64 libraries, arm64 binaries in both archives,
# and lintian's review.
# Usage: cross-package.sh <make-packages.sh> <version> <build folder>
set -uo pipefail
make_packages="$1" version="$2"
shift 2
arch=arm64 machine=AArch64

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
source "$(dirname "${BASH_SOURCE[0]}")/../hosts/lint-package.sh"

if ! "$make_packages" --fast --arch "$arch" "$work/out" "$version" "$@" > "$work/packages.txt" 2> "$work/packages.log"; then
    echo "FAIL: make-packages.sh:"; cat "$work/packages.log"; exit 1
fi
deb="$work/out/v-chorus_${version}_$arch.deb"
tarball="$work/out/v-chorus-$version-linux-$arch.tar.gz"
[ -f "$deb" ] && [ -f "$tarball" ] && pass "packed $(basename "$deb") and $(basename "$tarball")" \
    || { echo "FAIL: expected $deb and $tarball, got: $(cat "$work/packages.txt")"; exit 1; }

[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] && pass "Architecture: $arch" || fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"
depends="$(dpkg-deb -f "$deb" Depends | tr -d '\n' | sed 's/, */\n/g')"
for needed in "libc6 (>= " "libstdc++6 (>= " "libfreetype6 (>= " "libasound2 (>= " libwebkit2gtk-4.1-0 libgtk-3-0; do
    grep -qF "$needed" <<< "$depends" && pass "Depends has ${needed%% *}" || fail "Depends lacks $needed: $depends"
done

dpkg-deb -x "$deb" "$work/root"
tar -C "$work" -xzf "$tarball"
for binary in usr/bin/v-chorus usr/bin/vchorus-render "usr/lib/vst3/V-Chorus.vst3/Contents/aarch64-linux/V-Chorus.so" \
    usr/lib/lv2/V-Chorus.lv2/libV-Chorus.so "v-chorus-$version-linux-$arch/V-Chorus.lv2/libV-Chorus.so"; do
    path="$work/root/$binary"
    [ -e "$path" ] || path="$work/$binary"
    header="$(readelf -h "$path" 2>&1)"
    grep -q "Machine: *$machine" <<< "$header" && pass "$binary is an $machine binary" || fail "$binary: $(grep Machine <<< "$header")"
    # Stripped, by the architecture's own binutils.
    sections="$(readelf -S "$path" 2>&1)"
    if grep -q '\.symtab' <<< "$sections"; then fail "$binary is not stripped"; elif grep -q '\.text' <<< "$sections"; then pass "$binary is stripped"; else fail "readelf cannot read $binary"; fi
done

lint_package "$deb"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
