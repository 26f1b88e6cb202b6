#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The main command's packages alone build what a user runs: in a fresh Debian 12 root
# (debootstrap's minbase, nothing else), scripts/setup.sh installs the first list of
# scripts/dependencies.sh, and scripts/build.sh --user then configures and builds the
# VST3, the LV2, the app and the render tool, which renders the demo phrase. The root
# gets no foreign architecture and none of the test tools.
# The base root and the packages downloaded for it are kept in ~/.cache/v-chorus/clean-root
# for later runs; ccache's objects (the root gets ccache for that alone, after the check
# that the build needs nothing else) come from the cache the other builds fill.
# Needs root (it makes a chroot); skipped otherwise.
# Usage: clean-root.sh <source folder>
set -uo pipefail

source_dir="$(cd "$1" && pwd)"
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a chroot needs root"
    exit 77
fi
source "$source_dir/scripts/common.sh"
source "$source_dir/scripts/dependencies.sh"

kept="$cache/clean-root"
base="$kept/bookworm-minbase.tar"
archives="$kept/apt-archives"
ccache_dir="$(ccache --get-config cache_dir 2> /dev/null || echo "$HOME/.cache/ccache")"
mkdir -p "$kept" "$archives/partial" "$ccache_dir"
# The machine's own apt cache holds most of the root's packages already (its set-up
# installed the same ones): linked in, they need no second download. debootstrap and apt
# check each against the archive's index, so one that differs is fetched as ever.
find /var/cache/apt/archives -maxdepth 1 -name '*.deb' -exec cp -ln -t "$archives" {} + 2> /dev/null || true

work="$(mktemp -d)"
root="$work/root"
mounted=()
finish()
{
    local point
    for ((i = ${#mounted[@]} - 1; i >= 0; --i)); do umount -l "${mounted[$i]}" 2> /dev/null; done
    rm -rf "$work"
}
trap finish EXIT
bind() { mkdir -p "$root$2" && mount --rbind "$1" "$root$2" && mounted+=("$root$2"); }

mirror="$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2> /dev/null)"
mirror="${mirror:-$(awk '$1 == "deb" && $0 !~ /security/ { print $2; exit }' /etc/apt/sources.list 2> /dev/null)}"

if [ ! -f "$base" ]; then
    echo "making a Debian 12 minbase root (kept in $base)"
    debootstrap --variant=minbase --cache-dir="$archives" bookworm "$work/base" "$mirror" > "$work/debootstrap.log" 2>&1 \
        || { echo "FAIL: debootstrap:"; tail -n 20 "$work/debootstrap.log"; exit 1; }
    tar -C "$work/base" -cf "$base.partial" . && mv "$base.partial" "$base"
    rm -rf "$work/base"
fi
mkdir -p "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The archive as this machine has it (the security and update suites too), as a fresh
# machine here would.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    rm -f "$root/etc/apt/sources.list"
    cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
fi

mkdir -p "$root/proc" && mount -t proc proc "$root/proc" && mounted+=("$root/proc")
bind /sys /sys
bind /dev /dev
bind "$archives" /var/cache/apt/archives
# A copy of the checkout (what git tracks, and new files not ignored), built in its own
# build/: ccache hashes paths relative to the checkout, so the root's compiles are the
# other builds' compiles and come from the cache.
copy=/root/v-chorus
mkdir -p "$root$copy"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) \
    | tar -C "$root$copy" -xf - || { echo "FAIL: cannot copy the checkout"; exit 1; }
bind "$cache" /root/.cache/v-chorus
bind "$ccache_dir" /root/.cache/ccache

# In the root: what was there, the main command's set-up, its build, and what it runs.
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive SOURCE_DIR="$copy" /bin/bash -c '
    set -uo pipefail
    failures=0
    fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
    pass() { echo "ok: $*"; }
    cd "$SOURCE_DIR"
    before="$(dpkg-query -W -f="\${Package}\n" | sort)"

    # apt keeps what it downloads in the kept folder for the next run; the root is thrown
    # away afterwards, so dpkg need not sync every file it unpacks.
    echo "Binary::apt::APT::Keep-Downloaded-Packages \"true\";" > /etc/apt/apt.conf.d/90keep
    echo force-unsafe-io > /etc/dpkg/dpkg.cfg.d/unsafe-io
    apt-get update -q > /tmp/update.log 2>&1 || { cat /tmp/update.log; exit 1; }
    SECONDS=0
    if scripts/setup.sh > /tmp/setup.log 2>&1; then
        pass "scripts/setup.sh: $(grep -o "[0-9]* newly installed" /tmp/setup.log || echo "nothing to install") in $SECONDS s"
    else
        fail "scripts/setup.sh:"; tail -n 30 /tmp/setup.log; exit 1
    fi
    [ -z "$(dpkg --print-foreign-architectures)" ] && pass "no foreign architecture" \
        || fail "foreign architectures: $(dpkg --print-foreign-architectures | tr "\n" " ")"
    # No DAW, browser, second compiler, emulator, cross compiler, LV2 host or lintian.
    test_tools=()
    for package in ardour chromium clang-22 qemu-user-static g++-aarch64-linux-gnu jalv calf-plugins lintian nodejs; do
        dpkg-query -W -f="\${Status}" "$package" 2> /dev/null | grep -q "install ok installed" && test_tools+=("$package")
    done
    [ ${#test_tools[@]} -eq 0 ] && pass "none of the test tools installed" || fail "test tools installed: ${test_tools[*]}"
    echo "    $(comm -13 <(echo "$before") <(dpkg-query -W -f="\${Package}\n" | sort) | wc -l) packages added to the $(echo "$before" | wc -l) of minbase"

    # Only now, and only to reuse the objects the other builds made: ccache, matching
    # compilers by their contents (this root installed its own copy of the same gcc).
    apt-get install -y -q --no-install-recommends ccache > /tmp/ccache.log 2>&1 || { cat /tmp/ccache.log; exit 1; }
    export CCACHE_COMPILERCHECK=content
    build="$SOURCE_DIR/build"
    SECONDS=0
    if scripts/build.sh --user > /tmp/build.log 2>&1; then
        pass "scripts/build.sh --user builds with those packages alone (in $SECONDS s)"
    else
        fail "scripts/build.sh --user:"; grep -E "error|Error|not found|Could NOT" /tmp/build.log | head -n 30; exit 1
    fi
    artefacts="$build/VChorus_artefacts/Release"
    for built in VST3/V-Chorus.vst3 LV2/V-Chorus.lv2/manifest.ttl Standalone/V-Chorus; do
        [ -e "$artefacts/$built" ] && pass "built $built" || fail "no $built"
    done
    [ ! -e "$build/tests" ] && [ ! -e "$build/bench" ] && pass "no tests or benchmarks built" || fail "the user build built tests or benchmarks"
    "$build/tools/render/vchorus-render" --make-demo /tmp/demo.wav > /dev/null \
        && "$build/tools/render/vchorus-render" --preset Lush /tmp/demo.wav /tmp/demo-lush.wav 2> /dev/null \
        && pass "the render tool renders the demo through Lush" || fail "the render tool"
    [ "$failures" -eq 0 ]
'
status=$?
[ "$status" -eq 0 ] && echo "0 failure(s)" || echo "FAILED"
exit "$status"
