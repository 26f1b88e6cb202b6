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
# program, with the cross toolchain's loader and C library.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/aarch64-linux-gnu)

# pkg-config sees the arm64 libraries only, plus any folders given in PKG_CONFIG_PATH
# (setup unpacks there the arm64 headers of WebKitGTK, which cannot be installed beside
# the amd64 set).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
