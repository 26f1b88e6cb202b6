#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The Debian package as a user gets it: packed from the binaries under test, installed
# with apt-get (which must find every dependency it declares), found by lilv in
# /usr/lib/lv2, run by the installed vchorus-render with the build folder out of sight,
# and removed without a trace. The tarball's bundles work from ~/.vst3 and ~/.lv2.
# It installs into /usr, so it needs root (CI runs as root) and is skipped otherwise, and
# skipped too where the user has installed the package, which it would remove.
# Usage: installed-package.sh <make-packages.sh> <version> <V-Chorus.vst3> <V-Chorus.lv2>
#                             <Standalone> <vchorus-render> <wav-tool> <build folder> <plug-in URI>
set -uo pipefail

make_packages="$1"
version="$2"
built_vst3="$3"
built_lv2="$4"
built_standalone="$5"
built_render="$6"
wav_tool="$7"
build_dir="$8"
uri="$9"
package="v-chorus"

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing a package needs root"
    exit 77
fi

# A V-Chorus package on this machine that this test did not install is the user's: the
# test would remove it, so it stops here and leaves it. One that the test installed and
# could not remove (a run stopped by its timeout) carries the test's mark in the build
# folder, and goes.
mark="$build_dir/package-test-installed"
if dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q "installed" && [ ! -e "$mark" ]; then
    echo "skipped: a $package package is installed on this machine, and this test would remove it"
    echo "         (remove it with 'sudo apt-get remove $package' to run the test; reinstall it afterwards)"
    exit 77
fi

# A package left installed would shadow the built bundles in the other host tests (the
# LV2 tools search /usr/lib/lv2), so the one this test installs goes however it ends.
purge() { dpkg --purge "$package" > /dev/null 2>&1 && rm -f "$mark"; }
work="$(mktemp -d)"
trap 'if [ -e "$mark" ]; then purge; fi; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
# apt reads the package as its own unprivileged user.
chmod 755 "$work"

export HOME="$work/home"
mkdir -p "$HOME"
unset LV2_PATH
cd "$work" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
source "$(dirname "${BASH_SOURCE[0]}")/lint-package.sh"

# A run stopped by its timeout cannot purge; the next one does.
if [ -e "$mark" ]; then
    echo "removing the $package package an earlier run of this test left installed"
    purge
fi
for stray in /usr/lib/vst3/V-Chorus.vst3 /usr/lib/lv2/V-Chorus.lv2 /usr/bin/vchorus-render; do
    if [ -e "$stray" ]; then
        echo "FAIL: $stray is there before the package is installed; the checks below would prove nothing"
        exit 1
    fi
done

# Runs a command in a mount namespace where the build folder is an empty tmpfs, so
# nothing in it can be reached, whatever path a program has compiled in.
without_build() { unshare -m sh -c 'mount -t tmpfs none "$1" && shift && exec "$@"' sh "$build_dir" "$@"; }

# --- The reference: the built tool with the built VST3 ----------------------------------
"$wav_tool" tone in.wav 48000 2 2
"$built_render" --preset Lush in.wav built.wav 2> /dev/null || fail "the built render tool cannot render"

# --- Packing ----------------------------------------------------------------------------
# Light compression: the files are those of a release, only the archives are larger.
if "$make_packages" --fast "$work/out" "$version" "$build_dir" > packages.txt 2> packages.log; then
    pass "packed: $(xargs -n 1 basename < packages.txt | paste -sd ' ')"
else
    echo "FAIL: make-packages.sh:"; cat packages.log; exit 1
fi
arch="$(dpkg --print-architecture)"
deb="$work/out/${package}_${version}_${arch}.deb"
tarball="$work/out/$package-$version-linux-$arch.tar.gz"
[ -f "$deb" ] && [ -f "$tarball" ] || { echo "FAIL: expected $deb and $tarball, got: $(cat packages.txt)"; exit 1; }

# The libraries the binaries link, as dpkg-shlibdeps found them, and the ones JUCE opens
# by name at run time.
depends="$(dpkg-deb -f "$deb" Depends | tr -d '\n' | sed 's/, */\n/g')"
for needed in "libc6 (>= " "libstdc++6 (>= " "libfreetype6 (>= " "libasound2 (>= "; do
    grep -qF "$needed" <<< "$depends" && pass "Depends has ${needed%% *} from the binaries" || fail "Depends lacks $needed...: $depends"
done
for needed in libwebkit2gtk-4.1-0 libgtk-3-0 libglib2.0-0; do
    grep -Eq "^$needed( |$)" <<< "$depends" && pass "Depends has $needed" || fail "Depends lacks $needed"
done

lint_package "$deb"

# --- Installing -------------------------------------------------------------------------
touch "$mark"
if DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" > apt.log 2>&1; then
    pass "apt-get installs $(basename "$deb")"
else
    echo "FAIL: apt-get install:"; cat apt.log; exit 1
fi
[ "$(dpkg-query -W -f='${Status}' "$package")" = "install ok installed" ] && pass "dpkg has $package installed" || fail "dpkg status: $(dpkg-query -W -f='${Status}' "$package")"

dpkg -L "$package" > installed.txt
app_id=com.velmaran.vchorus
for path in /usr/bin/v-chorus /usr/bin/vchorus-render \
    "/usr/lib/vst3/V-Chorus.vst3/Contents/$(uname -m)-linux/V-Chorus.so" \
    /usr/lib/lv2/V-Chorus.lv2/manifest.ttl /usr/lib/lv2/V-Chorus.lv2/libV-Chorus.so \
    /usr/share/doc/v-chorus/copyright /usr/share/man/man1/vchorus-render.1.gz \
    "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml" \
    "/usr/share/icons/hicolor/48x48/apps/$app_id.png" "/usr/share/icons/hicolor/256x256/apps/$app_id.png"; do
    grep -qx "$path" installed.txt && [ -f "$path" ] && pass "installed $path" || fail "$path not installed"
done

# --- The Standalone as a desktop app (validated with the package above) ------------------
exec_line="$(sed -n 's/^Exec=//p' "/usr/share/applications/$app_id.desktop")"
icon_name="$(sed -n 's/^Icon=//p' "/usr/share/applications/$app_id.desktop")"
[ "$(command -v "${exec_line%% *}")" = /usr/bin/v-chorus ] && pass "the entry starts /usr/bin/v-chorus" || fail "the entry's Exec is '$exec_line'"
[ -f "/usr/share/icons/hicolor/256x256/apps/$icon_name.png" ] && pass "the entry's icon $icon_name is in the hicolor theme" \
    || fail "no hicolor icon named '$icon_name'"
for icon in /usr/share/icons/hicolor/*/apps/"$app_id".png; do
    size="$(basename "$(dirname "$(dirname "$icon")")")"
    [ "$(identify -format '%wx%h' "$icon")" = "$size" ] && pass "$icon is $size" || fail "$icon is $(identify -format '%wx%h' "$icon"), not $size"
done
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "/usr/share/metainfo/$app_id.metainfo.xml" \
    && pass "the metadata's release is $version" || fail "the metadata's release is not $version: $(grep '<release' "/usr/share/metainfo/$app_id.metainfo.xml")"
for binary in /usr/bin/v-chorus /usr/bin/vchorus-render /usr/lib/vst3/V-Chorus.vst3/Contents/*/V-Chorus.so /usr/lib/lv2/V-Chorus.lv2/libV-Chorus.so; do
    # Read whole first: grep -q quitting early would fail readelf's write under pipefail.
    sections="$(readelf -S "$binary" 2>&1)"
    if grep -q '\.symtab' <<< "$sections"; then fail "$binary is not stripped"; elif grep -q '\.text' <<< "$sections"; then pass "$binary is stripped"; else fail "readelf cannot read $binary: $sections"; fi
    missing="$(ldd "$binary" 2>&1 | grep "not found")"
    [ -z "$missing" ] && pass "$binary finds every library it links" || fail "$binary: $missing"
done

# --- The installed plug-ins in use -------------------------------------------------------
lv2info "$uri" > lv2info.txt 2>&1
grep -Eq "Bundle: +file:///usr/lib/lv2/V-Chorus.lv2/?$" lv2info.txt \
    && pass "lv2info finds $uri in /usr/lib/lv2" || { fail "lv2info $uri:"; cat lv2info.txt; }

without_build test ! -e "$built_vst3" && pass "the build folder is out of sight for what runs below" \
    || fail "the build folder is still reachable in the namespace"

# expect_render NAME BUNDLE [options...]: the installed tool, run with no --plugin,
# names BUNDLE as the one it loaded and gives the built tool's audio bit for bit.
installed_render=/usr/bin/vchorus-render
expect_render()
{
    local name="$1" bundle="$2"
    shift 2
    if ! without_build "$installed_render" "$@" --preset Lush in.wav "$name.wav" 2> "$name.log"; then
        fail "$installed_render${*:+ $*} cannot render:"; cat "$name.log"
        return
    fi
    grep -qx "vchorus-render: plug-in $bundle" "$name.log" \
        && pass "$installed_render${*:+ $*} loads $bundle" || { fail "$installed_render${*:+ $*} loaded another bundle:"; cat "$name.log"; }
    local r
    r="$("$wav_tool" compare built.wav "$name.wav" 0)" \
        && pass "it renders what the built tool renders ($r)" || fail "its audio differs from the built tool's ($r)"
}
expect_render installed-vst3 /usr/lib/vst3/V-Chorus.vst3
expect_render installed-lv2 /usr/lib/lv2/V-Chorus.lv2 --format lv2

# With the build folder in reach as well, the installed tool still takes the installed
# bundle: only a tool run from its build folder prefers what was built there.
/usr/bin/vchorus-render --list-presets > /dev/null 2> in-reach.log
grep -qx "vchorus-render: plug-in /usr/lib/vst3/V-Chorus.vst3" in-reach.log \
    && pass "with the build folder in reach it still loads /usr/lib/vst3/V-Chorus.vst3" \
    || { fail "with the build folder in reach it loads another bundle:"; cat in-reach.log; }

# The Standalone starts with its editor and quits cleanly on SIGINT, as scripts/run.sh asks.
if [ -n "${DISPLAY:-}" ]; then
    without_build timeout --preserve-status -s INT 3 /usr/bin/v-chorus > standalone.log 2>&1 \
        && pass "the installed v-chorus runs and quits cleanly" || { fail "the installed v-chorus:"; cat standalone.log; }
else
    echo "skipped: the Standalone needs a display"
fi

# --- The tarball, unpacked into the user's plug-in folders ------------------------------
tar -xzf "$tarball"
unpacked="$package-$version-linux-$arch"
[ -d "$unpacked/V-Chorus.vst3" ] && [ -d "$unpacked/V-Chorus.lv2" ] \
    && pass "the tarball holds $unpacked/V-Chorus.vst3 and V-Chorus.lv2" \
    || fail "the tarball holds: $(tar -tzf "$tarball" | head -n 5 | paste -sd ' ')"
for binary in "vst3/V-Chorus.vst3/Contents/$(uname -m)-linux/V-Chorus.so" lv2/V-Chorus.lv2/libV-Chorus.so; do
    cmp -s "$unpacked/${binary#*/}" "/usr/lib/$binary" \
        && pass "the tarball's ${binary#*/} is the packaged one" || fail "the tarball's ${binary#*/} differs from /usr/lib/$binary"
done
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
cp -R "$unpacked/V-Chorus.vst3" "$HOME/.vst3/"
cp -R "$unpacked/V-Chorus.lv2" "$HOME/.lv2/"
# The user's copy comes before the system's.
expect_render home-vst3 "$HOME/.vst3/V-Chorus.vst3"

# --- Removing ---------------------------------------------------------------------------
# A copy of the installed tool outlives the package for the last check.
mkdir -p "$work/bin" && cp /usr/bin/vchorus-render "$work/bin/"
# dpkg keeps a folder only while another package owns it or something else is in it.
if dpkg -r "$package" > remove.log 2>&1; then
    pass "dpkg -r $package"
    left=()
    while IFS= read -r path; do
        [ "$path" = "/." ] && continue
        if [ -d "$path" ] && [ ! -L "$path" ]; then
            [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" > /dev/null 2>&1 && left+=("$path")
        elif [ -e "$path" ] || [ -L "$path" ]; then
            left+=("$path")
        fi
    done < installed.txt
    [ ${#left[@]} -eq 0 ] && pass "none of the $(wc -l < installed.txt) paths it installed is left" || fail "left after removal: ${left[*]}"
else
    fail "dpkg -r:"; cat remove.log
fi

# JUCE's LV2 host loads every bundle in /usr/lib/lv2 as it starts, and lilv then ignores
# any other bundle with the same URI: while the package is installed, only its LV2 can
# run. So the tarball's LV2 in ~/.lv2 is tried once the package is gone.
installed_render="$work/bin/vchorus-render"
expect_render home-lv2 "$HOME/.lv2/V-Chorus.lv2" --format lv2

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
