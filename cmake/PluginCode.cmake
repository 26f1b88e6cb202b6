# SPDX-License-Identifier: AGPL-3.0-or-later
# Lets a test or benchmark executable use the plug-in's compiled code (processor,
# engine, JUCE modules) from the VChorus static library, instead of compiling
# JUCE a second time. Our JUCE settings come with the library (VChorusJuceConfig);
# the module headers and the modules' own definitions, which it links privately so as
# not to hand on their sources, are taken from its include paths and definitions, so
# that headers see exactly the configuration the code was built with.
function(vchorus_use_plugin_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:VChorus,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:VChorus,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:VChorus,COMPILE_OPTIONS>)
    target_link_libraries(${target} PRIVATE VChorus)
endfunction()
