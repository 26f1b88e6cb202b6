# SPDX-License-Identifier: AGPL-3.0-or-later
# Rebuilds of JUCE's modules dominate a clean build; ccache turns them into cache hits.
# Paths inside the source tree are hashed relative to it, so a fresh clone in another
# folder (CI's, say) hits the entries an earlier clone left. The launcher is one
# script rather than a command list because JUCE hands it on to its own nested build.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(ccache_launcher "${CMAKE_BINARY_DIR}/ccache-launcher")
    file(CONFIGURE OUTPUT "${ccache_launcher}"
        CONTENT "#!/bin/sh\nCCACHE_BASEDIR='${CMAKE_SOURCE_DIR}' exec '${CCACHE_PROGRAM}' \"$@\"\n")
    file(CHMOD "${ccache_launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_C_COMPILER_LAUNCHER "${ccache_launcher}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${ccache_launcher}")
endif()
