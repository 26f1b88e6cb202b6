# SPDX-License-Identifier: AGPL-3.0-or-later
# Cross build for 64-bit Arm Linux on a Debian amd64 machine: Debian's cross compiler,
# the arm64 libraries installed through multiarch, and qemu to run what the build runs
# (JUCE's VST3 and LV2 post-build helpers, the tests). JUCE builds its juceaide helper
# for the build machine by itself. scripts/setup.sh installs all of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# No binfmt_misc is assumed: the emulator is named on every command that runs an arm64
# program. It runs them with the arm64 loader and C library of Debian's multiarch
# (libc6:arm64), the same build as the arm64 libraries beside them. The cross
# toolchain's own loader (qemu's -L /usr/aarch64-linux-gnu) would find the multiarch C
# library through the system's loader cache, and a loader and C library from two
# different builds break in ways of their own: pthread_create spins for ever.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

# pkg-config sees the arm64 libraries only, plus any folders given in PKG_CONFIG_PATH
# (setup unpacks there the arm64 headers of WebKitGTK, which cannot be installed beside
# the amd64 set).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
