#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# `cmake --install` as a user who builds from source runs it, into folders of the test's
# own: a system prefix (/usr/local, below a DESTDIR), any prefix, and ~/.local, where
# the plug-ins go to ~/.vst3 and ~/.lv2 as hosts look for them there. From each, the
# installed render tool finds and runs the installed plug-ins (VST3 and LV2), lilv's
# tools find the LV2, and the app's desktop entry and metadata are valid.
# Usage: cmake-install.sh <build folder> <wav-tool> <plug-in URI>
set -uo pipefail

build_dir="$1"
wav_tool="$2"
uri="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
unset LV2_PATH
# Whatever runs without a home named for it (the built render tool, which writes the
# factory presets below the home it finds) gets one of the test's own.
# Each home's data folder is the default one below it.
export HOME="$work/home"
unset XDG_DATA_HOME
mkdir -p "$HOME"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

app_id=com.velmaran.vchorus
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
"$wav_tool" tone in.wav 48000 2 1 > /dev/null

# install_into NAME PREFIX [DESTDIR]: installs with a home of its own (NAME/home).
install_into()
{
    local name="$1" prefix="$2" destdir="${3:-}"
    mkdir -p "$work/$name/home"
    if HOME="$work/$name/home" DESTDIR="$destdir" cmake --install "$build_dir" --prefix "$prefix" > "$name.log" 2>&1; then
        pass "$name: cmake --install --prefix $prefix${destdir:+ (DESTDIR $destdir)}"
    else
        fail "$name: cmake --install failed"; cat "$name.log"
    fi
}

# expect_layout NAME ROOT PLUGINS: the files below ROOT (the prefix as installed), the
# plug-ins below PLUGINS (a folder holding vst3/ and lv2/ bundles, or ~ with .vst3/.lv2).
expect_layout()
{
    local name="$1" root="$2" vst3="$3" lv2="$4" path missing=()
    for path in "$vst3/V-Chorus.vst3/Contents/$(uname -m)-linux/V-Chorus.so" "$lv2/V-Chorus.lv2/manifest.ttl" \
                "$lv2/V-Chorus.lv2/dsp.ttl" "$lv2/V-Chorus.lv2/libV-Chorus.so" \
                "$root/share/applications/$app_id.desktop" "$root/share/metainfo/$app_id.metainfo.xml" \
                "$root/share/icons/hicolor/48x48/apps/$app_id.png" "$root/share/icons/hicolor/128x128/apps/$app_id.png" \
                "$root/share/icons/hicolor/256x256/apps/$app_id.png" \
                "$root/share/man/man1/v-chorus.1" "$root/share/man/man1/vchorus-render.1"; do
        [ -f "$path" ] || missing+=("${path#"$work/"}")
    done
    for path in "$root/bin/v-chorus" "$root/bin/vchorus-render"; do
        [ -x "$path" ] && [ -f "$path" ] || missing+=("${path#"$work/"} (a program)")
    done
    [ ${#missing[@]} -eq 0 ] && pass "$name: the plug-ins, both programs and the app's desktop files are in place" \
        || fail "$name: missing ${missing[*]}"
}

# expect_renders NAME ROOT HOME: the installed render tool, run as the user whose home
# that is, finds an installed plug-in of each format and renders as the build does.
expect_renders()
{
    local name="$1" root="$2" home="$3" format
    "$build_dir/tools/render/vchorus-render" --preset Lush in.wav built.wav 2> /dev/null || { fail "the built render tool"; return; }
    for format in vst3 lv2; do
        if HOME="$home" "$root/bin/vchorus-render" --format "$format" --preset Lush in.wav "$name-$format.wav" 2> "$name-$format.log"; then
            local result
            result="$("$wav_tool" compare "$name-$format.wav" built.wav 1e-6)" \
                && pass "$name: the installed render tool runs the installed $format ($(grep -o 'plug-in [^ ]*' "$name-$format.log" | head -n 1); $result)" \
                || fail "$name: the installed $format renders otherwise ($result)"
        else
            fail "$name: the installed render tool with --format $format:"; cat "$name-$format.log"
        fi
    done
}

# --- /usr/local, as root installs it (below a DESTDIR here) ----------------------------
install_into system /usr/local "$work/root"
expect_layout system "$work/root/usr/local" "$work/root/usr/local/lib/vst3" "$work/root/usr/local/lib/lv2"
[ -z "$(find "$work/system/home" -mindepth 1 -print -quit)" ] && pass "system: nothing was written in the home folder" \
    || fail "system: wrote in the home folder: $(find "$work/system/home" -mindepth 1 | head -n 3)"

# --- Any prefix: lilv's tools find the LV2 on LV2_PATH, the render tool beside itself --
prefix="$work/opt/v-chorus"
install_into prefix "$prefix"
expect_layout prefix "$prefix" "$prefix/lib/vst3" "$prefix/lib/lv2"
LV2_PATH="$prefix/lib/lv2" lv2ls | grep -qx "$uri" && pass "prefix: lv2ls lists $uri" || fail "prefix: lv2ls does not list $uri"
LV2_PATH="$prefix/lib/lv2" lv2info "$uri" > lv2info.txt 2>&1 \
    && grep -q "Bundle: *file://$prefix/lib/lv2/V-Chorus.lv2/" lv2info.txt \
    && pass "prefix: lv2info finds the installed bundle" || { fail "prefix: lv2info:"; cat lv2info.txt; }
expect_renders prefix "$prefix" "$work/prefix/home"

grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$prefix/share/metainfo/$app_id.metainfo.xml" \
    && pass "prefix: the metadata names release $version" || fail "prefix: the metadata's release is not $version"
desktop-file-validate "$prefix/share/applications/$app_id.desktop" > desktop.log 2>&1 \
    && pass "prefix: desktop-file-validate passes the desktop entry" || { fail "prefix: desktop-file-validate:"; cat desktop.log; }
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$app_id.metainfo.xml" > appstream.log 2>&1 \
    && pass "prefix: appstreamcli validates the metadata" || { fail "prefix: appstreamcli:"; cat appstream.log; }

# --- ~/.local: the programs and desktop files there, the plug-ins where hosts look ------
user_home="$work/user/home"
install_into user "$user_home/.local"
expect_layout user "$user_home/.local" "$user_home/.vst3" "$user_home/.lv2"
[ ! -e "$user_home/.local/lib" ] && pass "user: nothing below ~/.local/lib, where no host looks" || fail "user: plug-ins below ~/.local/lib"
HOME="$user_home" lv2ls | grep -qx "$uri" && pass "user: lv2ls finds it in ~/.lv2 with no LV2_PATH set" || fail "user: lv2ls does not find it"
expect_renders user "$user_home/.local" "$user_home"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
