# SPDX-License-Identifier: AGPL-3.0-or-later
# The plug-in as the build leaves it on disk, for the programs and tests that load it the
# way a host does rather than link its code.

# Sets <out_var> to the path of the built <format> (VST3, LV2, Standalone), as a generator
# expression: JUCE fills the artefact's path in at generation time.
function(vchorus_built_plugin_path out_var format)
    set(${out_var} "$<GENEX_EVAL:$<TARGET_PROPERTY:VChorus_${format},JUCE_PLUGIN_ARTEFACT_FILE>>" PARENT_SCOPE)
endfunction()

# Compiles the built VST3 and LV2 bundles' paths into <target> (VCHORUS_VST3_PATH,
# VCHORUS_LV2_PATH) and builds both before it. A format not built (macOS builds no LV2)
# gets an empty path.
function(vchorus_use_built_plugins target)
    foreach(format VST3 LV2)
        set(path "")
        if(TARGET VChorus_${format})
            vchorus_built_plugin_path(path ${format})
            add_dependencies(${target} VChorus_${format})
        endif()
        target_compile_definitions(${target} PRIVATE VCHORUS_${format}_PATH="${path}")
    endforeach()
endfunction()
