#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds V-Chorus and packs it for users: a Debian package (the plug-ins in /usr/lib/vst3
# and /usr/lib/lv2, v-chorus and vchorus-render in /usr/bin, the app's desktop entry, icon
# and metadata) and a tarball of the two bundles, in build/package/. Then lintian reviews
# the package. With --arch arm64 it packs the arm64 cross build instead, into
# build-arm64/package/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

arch="$native_arch"
if [ "${1:-}" = "--arch" ]; then
    arch="${2:?--arch needs an architecture}"
fi

"$repo_root/scripts/setup.sh" --tests
"$repo_root/scripts/build.sh" --arch "$arch"
[ "$arch" = "$native_arch" ] || use_cross_build "$arch"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
[ -n "$version" ] || { echo "package: no project version in $build_dir/CMakeCache.txt" >&2; exit 1; }
package_dir="$build_dir/package"
rm -rf "$package_dir"
packages="$("$repo_root/scripts/make-packages.sh" --arch "$arch" "$package_dir" "$version" "$build_dir")"
deb="$(head -n 1 <<< "$packages")"

# Informational tags are shown too; only errors and warnings fail. The package's own
# overrides (packaging/lintian-overrides) say why each overridden tag stays.
echo "lintian $(basename "$deb"):"
lintian --display-info --fail-on error,warning "$deb"

echo "Debian package: $deb (install with: sudo apt-get install $deb)"
echo "Bundles for ~/.vst3 and ~/.lv2: $(tail -n 1 <<< "$packages")"
