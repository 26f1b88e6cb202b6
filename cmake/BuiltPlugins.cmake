# SPDX-License-Identifier: AGPL-3.0-or-later
# The plug-in as the build leaves it on disk, for the programs and tests that load it the
# way a host does rather than link its code.

# Sets <out_var> to the path of the built <format> (VST3, LV2, Standalone), as a generator
# expression: JUCE fills the artefact's path in at generation time.
function(vchorus_built_plugin_path out_var format)
    set(${out_var} "$<GENEX_EVAL:$<TARGET_PROPERTY:VChorus_${format},JUCE_PLUGIN_ARTEFACT_FILE>>" PARENT_SCOPE)
endfunction()

# Compiles the built VST3 and LV2 bundles' paths into <target> (VCHORUS_VST3_PATH,
# VCHORUS_LV2_PATH) and builds both before it.
function(vchorus_use_built_plugins target)
    vchorus_built_plugin_path(vst3 VST3)
    vchorus_built_plugin_path(lv2 LV2)
    target_compile_definitions(${target} PRIVATE
        VCHORUS_VST3_PATH="${vst3}"
        VCHORUS_LV2_PATH="${lv2}")
    add_dependencies(${target} VChorus_VST3 VChorus_LV2)
endfunction()
