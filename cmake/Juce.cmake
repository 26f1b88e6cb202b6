# SPDX-License-Identifier: AGPL-3.0-or-later
# JUCE comes from outside the repository: scripts/setup.sh links Debian's JUCE 8
# source tree at .deps/JUCE. Pass -DJUCE_DIR=... to use another checkout (on macOS,
# a plain JUCE 8 clone).
set(JUCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/.deps/JUCE" CACHE PATH "JUCE 8 source tree")

if(NOT EXISTS "${JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No JUCE tree at ${JUCE_DIR}: run scripts/setup.sh first, or set JUCE_DIR.")
endif()

file(STRINGS "${JUCE_DIR}/CMakeLists.txt" juce_project_line REGEX "^project\\(JUCE VERSION")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" juce_found_version "${juce_project_line}")
if(NOT juce_found_version MATCHES "^8\\.")
    message(FATAL_ERROR "${VCHORUS_PRODUCT_NAME} needs JUCE 8.x, found '${juce_found_version}' at ${JUCE_DIR}")
endif()

add_subdirectory("${JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)

# Our JUCE settings, for both targets that compile JUCE's modules: the plug-in's code and
# the host kit in tools/. Each adds only its own (the plug-in's web view, the host kit's
# plug-in hosting); whatever links either of them gets these through it.
add_library(VChorusJuceConfig INTERFACE)
target_compile_definitions(VChorusJuceConfig INTERFACE
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)
target_link_libraries(VChorusJuceConfig INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
