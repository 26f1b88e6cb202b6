#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Packs a build of V-Chorus into a Debian package and a tarball of the two bundles; it
# builds nothing, so the host tests can package the binaries under test. The package
# holds what `cmake --install` puts below /usr (cmake/Install.cmake lays it out), plus
# what a Debian package carries beside it (copyright, changelog, lintian overrides).
# Usage: make-packages.sh [--fast] [--arch A] <out dir> <version> <build folder>
# Writes <out dir>/v-chorus_<version>_<arch>.deb and v-chorus-<version>-linux-<arch>.tar.gz
# and prints their paths. --fast compresses lightly (the same files, larger archives):
# xz at Debian's usual level takes most of half a minute over these binaries. --arch
# names the Debian architecture the binaries were built for (a cross build's), this
# machine's by default.
set -euo pipefail
# What is packed keeps the modes set here, whatever the caller's umask.
umask 022

deb_compression=(-Zxz -z6) gzip_level=-9
arch="$(dpkg --print-architecture)"
while [ $# -gt 0 ]; do
    case "$1" in
        --fast) deb_compression=(-Zgzip -z1) gzip_level=-1; shift ;;
        --arch) arch="${2:?--arch needs an architecture}"; shift 2 ;;
        *) break ;;
    esac
done
if [ $# -ne 3 ]; then
    echo "usage: $0 [--fast] [--arch A] <out dir> <version> <build folder>" >&2
    exit 2
fi
out_dir="$1" version="$2" build_dir="$3"
packaging="$(cd "$(dirname "${BASH_SOURCE[0]}")/../packaging" && pwd)"
[ -f "$build_dir/cmake_install.cmake" ] || { echo "make-packages: $build_dir is no configured build; build first" >&2; exit 1; }

# A new version needs its changelog entry first, as Debian's tools expect.
changelog_version="$(dpkg-parsechangelog -l "$packaging/changelog" -S Version)"
if [ "$changelog_version" != "$version" ]; then
    echo "make-packages: packaging/changelog is at $changelog_version, the project at $version; add an entry" >&2
    exit 1
fi
# Both archives carry the changelog's date, not the time of packaging, so the same
# binaries give the same files.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$packaging/changelog" -S Timestamp)}"

# Debian's tools take the architecture they build for from the environment: the binaries'
# libraries are looked up among that architecture's, and stripped by its own binutils.
export DEB_HOST_ARCH="$arch"
export DEB_HOST_MULTIARCH="$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2> /dev/null)"
strip="$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2> /dev/null)-strip"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
root="$stage/v-chorus"

# --- The installed tree ---------------------------------------------------------------
# HOME points away from the user's: an install below it would go to ~/.vst3 and ~/.lv2.
HOME="$stage" DESTDIR="$root" cmake --install "$build_dir" --prefix /usr > "$stage/install.log" \
    || { cat "$stage/install.log" >&2; echo "make-packages: cmake --install failed" >&2; exit 1; }
for artefact in usr/lib/vst3/V-Chorus.vst3 usr/lib/lv2/V-Chorus.lv2 usr/bin/v-chorus usr/bin/vchorus-render; do
    [ -e "$root/$artefact" ] || { echo "make-packages: the install has no $artefact; build first" >&2; exit 1; }
done

# The build leaves whatever modes its umask gave; plug-ins are loaded, not run.
find "$root/usr/lib" -type d -exec chmod 755 {} +
find "$root/usr/lib" -type f -exec chmod 644 {} +

# Stripped as dh_strip strips: the symbols a debugger wants are not for users.
find "$root/usr/lib" -type f -name '*.so' -exec "$strip" --strip-unneeded --remove-section=.comment --remove-section=.note {} +
"$strip" --remove-section=.comment --remove-section=.note "$root/usr/bin/v-chorus" "$root/usr/bin/vchorus-render"

# What a Debian package carries beside the install: manual pages compressed, the
# copyright and changelog, and the overrides lintian reads.
for page in "$root"/usr/share/man/man1/*.1; do gzip -9n "$page"; done
install -d "$root/usr/share/doc/v-chorus"
install -m 644 "$packaging/copyright" "$root/usr/share/doc/v-chorus/copyright"
gzip -9n < "$packaging/changelog" > "$root/usr/share/doc/v-chorus/changelog.gz"
install -D -m 644 "$packaging/lintian-overrides" "$root/usr/share/lintian/overrides/v-chorus"
find "$root/usr/share" -type d -exec chmod 755 {} +
find "$root/usr/share" -type f -exec chmod 644 {} +
chmod 755 "$root/usr/bin/v-chorus" "$root/usr/bin/vchorus-render"

# --- Control data -----------------------------------------------------------------------
# dpkg-shlibdeps and dpkg-gencontrol work on a debian/ folder in their working directory;
# dpkg-gencontrol also merges the libraries found with the ones JUCE opens by itself.
mkdir -p "$stage/debian" "$root/DEBIAN"
cp "$packaging/control" "$packaging/changelog" "$stage/debian/"
binaries=()
while IFS= read -r -d '' file; do binaries+=("$file"); done \
    < <(find "$root/usr/bin" "$root/usr/lib" -type f \( -name '*.so' -o -perm -u+x \) -print0 | sort -z)
(cd "$stage" && dpkg-shlibdeps -Tdebian/substvars "${binaries[@]#"$stage/"}" \
    && dpkg-gencontrol -pv-chorus -Pv-chorus -Tdebian/substvars)
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

# --- The archives -----------------------------------------------------------------------
mkdir -p "$out_dir"
out_dir="$(cd "$out_dir" && pwd)"
deb="$out_dir/v-chorus_${version}_${arch}.deb"
dpkg-deb --root-owner-group "${deb_compression[@]}" --build "$root" "$deb" > /dev/null

# One folder holding the two bundles, as a user copies them into ~/.vst3 and ~/.lv2.
name="v-chorus-$version-linux-$arch"
mkdir "$stage/$name"
cp -R "$root/usr/lib/vst3/V-Chorus.vst3" "$root/usr/lib/lv2/V-Chorus.lv2" "$stage/$name/"
tarball="$out_dir/$name.tar.gz"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -cf - "$name" | gzip "$gzip_level" -n > "$tarball"

echo "$deb"
echo "$tarball"
