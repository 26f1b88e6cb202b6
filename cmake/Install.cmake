# SPDX-License-Identifier: AGPL-3.0-or-later
# What `cmake --install <build> [--prefix P]` puts where on Linux, laid out as the Debian
# package has it (scripts/make-packages.sh makes the package from these same rules):
#   P/lib/vst3/V-Chorus.vst3, P/lib/lv2/V-Chorus.lv2   the plug-ins
#   P/bin/v-chorus, P/bin/vchorus-render               the app and the render tool
#   P/share/applications, icons, metainfo              the app's desktop entry, icon, metadata
#   P/share/man/man1                                   their manual pages
# Hosts look for plug-ins below /usr/lib, /usr/local/lib and in ~/.vst3 and ~/.lv2, but
# not below ~/.local/lib: with the prefix ~/.local the plug-ins go to ~/.vst3 and ~/.lv2.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

set(vchorus_app_id "${VCHORUS_BUNDLE_ID}")

# The bundles are folders that JUCE writes; an older copy goes first, so that nothing a
# later version no longer has is left in it.
vchorus_built_plugin_path(vchorus_vst3_bundle VST3)
vchorus_built_plugin_path(vchorus_lv2_bundle LV2)
install(CODE "
    string(REGEX REPLACE \"/+$\" \"\" prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(vst3_folder \"\${prefix}/lib/vst3\")
    set(lv2_folder \"\${prefix}/lib/lv2\")
    if(DEFINED ENV{HOME} AND prefix STREQUAL \"\$ENV{HOME}/.local\")
        set(vst3_folder \"\$ENV{HOME}/.vst3\")
        set(lv2_folder \"\$ENV{HOME}/.lv2\")
    endif()
    foreach(bundle IN ITEMS \"${vchorus_vst3_bundle}\" \"${vchorus_lv2_bundle}\")
        get_filename_component(name \"\${bundle}\" NAME)
        if(name MATCHES \"[.]vst3$\")
            set(folder \"\${vst3_folder}\")
        else()
            set(folder \"\${lv2_folder}\")
        endif()
        file(REMOVE_RECURSE \"\$ENV{DESTDIR}\${folder}/\${name}\")
        file(INSTALL DESTINATION \"\${folder}\" TYPE DIRECTORY FILES \"\${bundle}\"
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
             DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endforeach()
")

# Lower case, as commands are named.
vchorus_built_plugin_path(vchorus_standalone Standalone)
install(PROGRAMS "${vchorus_standalone}" DESTINATION bin RENAME v-chorus)
install(TARGETS vchorus-render RUNTIME DESTINATION bin)

install(FILES "${PROJECT_SOURCE_DIR}/packaging/${vchorus_app_id}.desktop" DESTINATION share/applications)
foreach(size IN ITEMS 48 128 256)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/icons/${size}.png"
            DESTINATION "share/icons/hicolor/${size}x${size}/apps" RENAME "${vchorus_app_id}.png")
endforeach()

# The metadata's release is the changelog's newest: its version and its date.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" vchorus_trailers REGEX "^ -- ")
list(GET vchorus_trailers 0 vchorus_trailer)
if(NOT vchorus_trailer MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "packaging/changelog: no date in '${vchorus_trailer}'")
endif()
set(vchorus_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND vchorus_months "${CMAKE_MATCH_2}" vchorus_month)
math(EXPR vchorus_month "${vchorus_month} + 1")
string(LENGTH "${CMAKE_MATCH_1}" vchorus_day_digits)
set(vchorus_day "${CMAKE_MATCH_1}")
if(vchorus_day_digits EQUAL 1)
    set(vchorus_day "0${vchorus_day}")
endif()
if(vchorus_month LESS 10)
    set(vchorus_month "0${vchorus_month}")
endif()
set(VERSION "${PROJECT_VERSION}")
set(DATE "${CMAKE_MATCH_3}-${vchorus_month}-${vchorus_day}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/${vchorus_app_id}.metainfo.xml.in"
               "${PROJECT_BINARY_DIR}/share/${vchorus_app_id}.metainfo.xml" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/share/${vchorus_app_id}.metainfo.xml" DESTINATION share/metainfo)

install(FILES "${PROJECT_SOURCE_DIR}/packaging/v-chorus.1" "${PROJECT_SOURCE_DIR}/packaging/vchorus-render.1"
        DESTINATION share/man/man1)
