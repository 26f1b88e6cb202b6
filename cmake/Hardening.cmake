# SPDX-License-Identifier: AGPL-3.0-or-later
# What we ship is built as Debian builds its own packages (dpkg-buildflags' hardening):
# fortified C library calls, a stack protector, and relocations resolved at load and
# then made read-only. It goes on every target from here on, JUCE's modules included,
# since they are compiled into our binaries. Sanitizer builds bring their own
# instrumentation and go without; fortification needs the optimiser, so Debug does too.
if(VCHORUS_SANITIZER STREQUAL "" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    add_compile_options(-fstack-protector-strong)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
