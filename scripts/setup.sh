#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Prepares this machine to build V-Chorus (with --tests: to test it too): Debian
# packages, then JUCE 8. Safe to run again: it installs only what is missing and reuses
# a JUCE tree it fetched before.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# --tests: what the test command needs on top (scripts/dependencies.sh), the arm64
# architecture for the cross build and the browser tests' driver.
with_tests=0
if [ "${1:-}" = "--tests" ]; then
    with_tests=1
fi
source "$repo_root/scripts/dependencies.sh"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages()
{
    local wanted=("${build_packages[@]}")
    if [ "$with_tests" -eq 1 ]; then
        if ! dpkg --print-foreign-architectures | grep -qx "$cross_arch"; then
            echo "setup: adding the $cross_arch architecture for the cross build"
            as_root dpkg --add-architecture "$cross_arch"
        fi
        wanted+=("${test_packages[@]}" "${cross_packages[@]}" "${cross_arch_packages[@]/%/:$cross_arch}")
        # The browser tests' driver comes from the npm registry: Debian's npm unless
        # the machine has an npm of its own.
        command -v npm > /dev/null || wanted+=(npm)
    fi
    local missing=()
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        echo "setup: all Debian packages present"
        return
    fi
    echo "setup: installing ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The mirror this machine already trusts, so no host name lives in the repository.
debian_mirror()
{
    local uri=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
    fi
    [ -n "$uri" ] || { echo "setup: no Debian mirror found in the apt configuration" >&2; exit 1; }
    echo "$uri"
}

juce_version_of() { sed -n 's/^project(JUCE VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt" 2>/dev/null; }

fetch_juce()
{
    local apt_dir="$cache/apt" src_dir="$cache/juce-pristine"
    local existing
    existing=$(find "$src_dir" -maxdepth 2 -name CMakeLists.txt -path '*/juce-8*' 2>/dev/null | head -n 1 || true)
    if [ -n "$existing" ]; then
        echo "$(dirname "$existing")"
        return
    fi

    mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$src_dir"
    echo "deb-src $(debian_mirror) trixie main" > "$apt_dir/sources.list"
    local apt_opts=(
        -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
        -o "Dir::Etc::sourceparts=/dev/null"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir"
        -o "APT::Sandbox::User=root"
    )
    apt-get "${apt_opts[@]}" update -q >&2
    (cd "$src_dir" && apt-get "${apt_opts[@]}" source -q juce >&2)
    existing=$(find "$src_dir" -maxdepth 2 -name CMakeLists.txt -path '*/juce-*' | head -n 1)
    [ -n "$existing" ] || { echo "setup: apt-get source juce gave no JUCE tree" >&2; exit 1; }
    echo "$(dirname "$existing")"
}

# The cross build's headers and pkg-config files of cross_header_packages, in a folder of
# their own; their .pc files are pointed at it.
unpack_cross_headers()
{
    local dest work
    dest="$(cross_headers_dir "$cross_arch")"
    [ -f "$dest/.unpacked" ] && return
    rm -rf "$dest" && mkdir -p "$dest"
    work="$(mktemp -d)"
    (cd "$work" && apt-get download -q "${cross_header_packages[@]/%/:$cross_arch}" >&2)
    for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$dest"; done
    rm -rf "$work"
    # Requires.private names libraries of a static link, which never happens here and
    # whose arm64 -dev packages would otherwise be needed.
    sed -i -e "s|^prefix=/usr\$|prefix=$dest/usr|" -e '/^Requires.private:/d' "$dest"/usr/lib/*/pkgconfig/*.pc
    touch "$dest/.unpacked"
    echo "setup: $cross_arch headers of ${cross_header_packages[*]} in $dest"
}

install_packages
[ "$with_tests" -eq 0 ] || unpack_cross_headers

juce_dir=$(fetch_juce)
version=$(juce_version_of "$juce_dir")
case "$version" in
    8.*) ;;
    *) echo "setup: expected JUCE 8.x, found '${version:-nothing}' in $juce_dir" >&2; exit 1 ;;
esac

# Our fixes to JUCE go into a copy named after them, so the fetched tree stays pristine
# and a change to the fixes makes a fresh copy instead of patching over old ones.
patches=("$repo_root"/cmake/patches/*.patch)
patch_id=$(cat "${patches[@]}" 2>/dev/null | sha256sum | cut -c1-12)
patched_dir="$cache/juce-$version-$patch_id"
if [ ! -f "$patched_dir/.patched" ]; then
    rm -rf "$patched_dir" "$patched_dir.partial"
    cp -a "$juce_dir" "$patched_dir.partial"
    for fix in "${patches[@]}"; do
        [ -e "$fix" ] || continue
        patch -d "$patched_dir.partial" -p1 -s < "$fix"
        echo "setup: applied $(basename "$fix") to JUCE"
    done
    touch "$patched_dir.partial/.patched"
    mv "$patched_dir.partial" "$patched_dir"
fi
juce_dir="$patched_dir"

[ "$with_tests" -eq 0 ] || install_browser_test_driver

mkdir -p "$(dirname "$juce_link")"
ln -sfn "$juce_dir" "$juce_link"
echo "setup: JUCE $version at $juce_dir (linked as .deps/JUCE)"
