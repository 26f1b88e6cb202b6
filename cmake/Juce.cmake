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
    message(FATAL_ERROR "V-Chorus needs JUCE 8.x, found '${juce_found_version}' at ${JUCE_DIR}")
endif()

add_subdirectory("${JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
