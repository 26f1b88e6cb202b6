# SPDX-License-Identifier: AGPL-3.0-or-later
# The Debian packages V-Chorus needs, in two sets; source it, do not run it.

# Building and running V-Chorus: the compiler and CMake, what JUCE's fetch and our fixes
# to it use, the libraries and headers the plug-ins and the app build against (JUCE
# opens WebKitGTK and GTK by name at run time, through these), and a virtual display
# for JUCE's LV2 step and the first run where the machine has none.
build_packages=(
    build-essential cmake pkg-config dpkg-dev patch
    libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libjack-jackd2-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxcomposite-dev libxext-dev
    libjpeg-dev libpng-dev zlib1g-dev libhwy-dev
    xvfb xauth
)

# Testing, benchmarking and packaging it, on top: the test frameworks, the hosts and
# tools the tests run it in (Ardour, jalv, lilv, Calf as the benchmarks' peer), a
# browser for the page, clang for the sanitizer builds, lintian and the desktop files'
# validators, debootstrap for a clean root that checks the first list, and a cache for
# the many builds.
test_packages=(
    ccache lintian libxtst-dev
    lv2-dev liblilv-dev x11-utils xdotool imagemagick python3-pil
    libgtest-dev libgmock-dev libbenchmark-dev
    calf-plugins fomp guitarix-lv2 lilv-utils jalv jackd2 sordi ardour
    chromium nodejs fonts-liberation
    clang-22 libclang-rt-22-dev
    desktop-file-utils appstream debootstrap
)

# The arm64 cross build and its tests under emulation, for the test set only: the cross
# compiler, the emulator, and the arm64 libraries through Debian's multiarch.
cross_arch=arm64
cross_packages=(
    g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static
)
cross_arch_packages=(
    libgtk-3-dev libglib2.0-dev libasound2-dev libjack-jackd2-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxcomposite-dev libxext-dev libjpeg-dev libpng-dev zlib1g-dev
    libhwy-dev libgtest-dev libbenchmark-dev libwebkit2gtk-4.1-0
)
# Not installable for arm64 beside the amd64 set (their introspection dependency wants
# python3:arm64); JUCE only includes their headers, so these are unpacked, not installed.
cross_header_packages=(libwebkit2gtk-4.1-dev libjavascriptcoregtk-4.1-dev libsoup-3.0-dev)
