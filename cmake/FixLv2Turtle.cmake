# SPDX-License-Identifier: AGPL-3.0-or-later
# Puts right what JUCE 8.0.6 writes into the LV2 bundle's Turtle and lv2_validate
# (Debian's lv2-dev) rejects, after JUCE's helper has written it:
# - ui.ttl lists ui:noUserResize as extension data (it is a feature, and is listed as
#   one too) and opts:interface as a feature (it is extension data, listed as such too);
# - dsp.ttl gives the plug-in doap:maintainer and doap:release, which belong to a
#   doap:Project, without saying the plug-in is one, and names no LV2 category (JUCE
#   knows only plug-ins and instruments); with no company website or e-mail
#   set, the maintainer's homepage and mailbox are empty links that resolve to dsp.ttl;
# - manifest.ttl stores each preset as a program index. Programs are positions in the
#   preset list on disk when the preset is chosen, so a user preset that sorts before
#   a factory one would make every later preset load its neighbour. Each preset gets
#   the plug-in's whole state for that program instead (PRESET_STATES_TOOL prints them),
#   under the property JUCE's wrapper restores from; that property is declared, as the
#   program one never was. Each preset also gives its value for every parameter's control
#   port, so a host that applies it shows, and keeps, the preset's values.
# Usage: cmake -DBUNDLE=<path to V-Chorus.lv2> -DPLUGIN_URI=<the plug-in's LV2 URI>
#        -DPRESET_STATES_TOOL=<vchorus-preset-states> -P FixLv2Turtle.cmake   (safe to run twice)
#        (PRESET_STATES_TOOL is a command line as a list: an emulator may come first)

if(NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "FixLv2Turtle: no bundle at '${BUNDLE}'")
endif()
if(NOT PLUGIN_URI)
    message(FATAL_ERROR "FixLv2Turtle: no PLUGIN_URI given")
endif()

# Turtle is full of ";", which CMake lists would split, so each edit is spelt out.
file(READ "${BUNDLE}/ui.ttl" ui)
string(REPLACE "\t\topts:interface ,\n\t\tui:noUserResize ,\n" "\t\topts:interface ,\n" ui "${ui}")
string(REPLACE "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;" ui "${ui}")
file(WRITE "${BUNDLE}/ui.ttl" "${ui}")

file(READ "${BUNDLE}/dsp.ttl" dsp)
# The LV2 category tells hosts it is a chorus; it also keeps lilv from taking
# doap:Project (whose label it may print in German) for the plug-in's class.
string(REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:ChorusPlugin , doap:Project ;\n" dsp "${dsp}")
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" dsp "${dsp}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" dsp "${dsp}")
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

file(READ "${BUNDLE}/manifest.ttl" manifest)
set(program_property "<${PLUGIN_URI}:Program>")
string(FIND "${manifest}" "${program_property}" program_at)
if(program_at GREATER_EQUAL 0)
    execute_process(COMMAND ${PRESET_STATES_TOOL} OUTPUT_VARIABLE states RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "FixLv2Turtle: ${PRESET_STATES_TOOL} failed (${failed})")
    endif()
    string(REPLACE "\n" ";" states "${states}")
    foreach(line IN LISTS states)
        if(line MATCHES "^([0-9]+)\t([A-Za-z0-9+/=.]+)\t([a-z]+=[-0-9.]+( [a-z]+=[-0-9.]+)*)$")
            set(program "${CMAKE_MATCH_1}")
            set(state "${CMAKE_MATCH_2}")
            string(REPLACE " " ";" values "${CMAKE_MATCH_3}")
            # Built as one string: a port's description holds ";", which a CMake list splits.
            set(ports "")
            foreach(value IN LISTS values)
                string(REGEX MATCH "^([a-z]+)=(.*)$" matched "${value}")
                if(NOT ports STREQUAL "")
                    string(APPEND ports " ,\n\t\t")
                endif()
                string(APPEND ports "[ lv2:symbol \"${CMAKE_MATCH_1}\" ; pset:value ${CMAKE_MATCH_2} ]")
            endforeach()
            string(REPLACE "${program_property} \"${program}\"^^xsd:int ; ] ."
                           "<${PLUGIN_URI}:StateString> \"${state}\" ; ] ;\n\tlv2:port ${ports} ." manifest "${manifest}")
        endif()
    endforeach()
    if(manifest MATCHES "\\^\\^xsd:int")
        message(FATAL_ERROR "FixLv2Turtle: a preset in ${BUNDLE}/manifest.ttl has no state from ${PRESET_STATES_TOOL}")
    endif()
    string(APPEND manifest
        "<${PLUGIN_URI}:StateString>\n"
        "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
        "\trdfs:label \"State\" ;\n"
        "\trdfs:comment \"The plug-in's whole state, as its saved-state blob in base64.\" .\n")
    file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}")
elseif(manifest MATCHES "\\^\\^xsd:int")
    message(FATAL_ERROR "FixLv2Turtle: the presets in ${BUNDLE}/manifest.ttl are not under ${PLUGIN_URI}")
endif()
