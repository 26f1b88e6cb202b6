# Lets a test or benchmark executable use the plug-in's compiled code (processor,
# engine, JUCE modules) from the VChorus static library, instead of compiling
# JUCE a second time. It takes the library's include paths and definitions so
# that headers see exactly the configuration the code was built with.
function(vchorus_use_plugin_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:VChorus,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:VChorus,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:VChorus,COMPILE_OPTIONS>)
    target_link_libraries(${target} PRIVATE VChorus)
endfunction()
