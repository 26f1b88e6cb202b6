# SPDX-License-Identifier: AGPL-3.0-or-later
# Sanitizer builds of the code the tests drive, made with clang (CC=clang-22
# CXX=clang++-22). One kind per build folder, chosen by VCHORUS_SANITIZER:
#   address   AddressSanitizer and UndefinedBehaviorSanitizer; everything also carries
#             libFuzzer's coverage instrumentation, so the fuzz targets in fuzz/ link
#             against the same compiled plug-in code as the test suite
#   realtime  RealtimeSanitizer: functions marked VCHORUS_NONBLOCKING must not
#             allocate, lock or make blocking system calls while they run
#   thread    ThreadSanitizer
# The flags go on every target from here on, JUCE's modules included, so a report
# can point inside the framework too.
set(VCHORUS_SANITIZER "" CACHE STRING "Sanitizer build: address, realtime, thread, or empty for none")
set_property(CACHE VCHORUS_SANITIZER PROPERTY STRINGS "" address realtime thread)

if(VCHORUS_SANITIZER STREQUAL "")
    return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VCHORUS_SANITIZER needs clang (CC=clang-22 CXX=clang++-22), not ${CMAKE_CXX_COMPILER_ID}")
endif()

if(VCHORUS_SANITIZER STREQUAL "address")
    set(vchorus_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
    add_compile_options(-fsanitize=fuzzer-no-link)
elseif(VCHORUS_SANITIZER STREQUAL "realtime")
    set(vchorus_sanitizer_flags -fsanitize=realtime)
    # Lets the tests include the one that proves a real allocation is caught.
    add_compile_definitions(VCHORUS_SANITIZER_REALTIME=1)
elseif(VCHORUS_SANITIZER STREQUAL "thread")
    set(vchorus_sanitizer_flags -fsanitize=thread)
else()
    message(FATAL_ERROR "Unknown VCHORUS_SANITIZER '${VCHORUS_SANITIZER}': use address, realtime or thread")
endif()

# Stacks in reports name files and lines (line tables are all the symboliser reads, and
# cost far less to build than full debug information). The scripts build these folders
# as RelWithDebInfo at -O1, the level the sanitizers' own guides use: JUCE adds its -O3
# to Release only, and its modules build about a quarter faster at -O1.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -DNDEBUG")
# The nonblocking attribute's compile-time effect analysis
# would flag every call into JUCE, whose functions carry no such attribute; the
# run-time check is the one that counts.
# JUCE 8.0.6's AudioPluginInstance has a constructor template whose body calls a base
# constructor that does not exist; GCC and older clang never look at it, clang 22 does
# and stops. Parsing template bodies only when they are used skips it, as for GCC.
add_compile_options(${vchorus_sanitizer_flags} -gline-tables-only -fno-omit-frame-pointer -Wno-function-effects -fdelayed-template-parsing)
# The shared runtimes, where there are any, leave operator new to the program: the
# allocation-counting test replaces it, which the static runtimes' own would clash with.
if(VCHORUS_SANITIZER STREQUAL "realtime")
    add_link_options(${vchorus_sanitizer_flags})
else()
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-runtime-dir
                    OUTPUT_VARIABLE vchorus_sanitizer_runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(${vchorus_sanitizer_flags} -shared-libsan "-Wl,-rpath,${vchorus_sanitizer_runtime_dir}")
endif()
