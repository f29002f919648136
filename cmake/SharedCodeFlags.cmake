# Gives a target (a test, benchmark or tool) the include paths and definitions of the
# plug-in's shared-code library so it can link that library (and with it the DSP library) and
# use its headers.
include_guard(GLOBAL)
function(meridan_use_shared_code target)
    target_link_libraries(${target} PRIVATE MeridanChannel)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:MeridanChannel,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:MeridanChannel,COMPILE_DEFINITIONS>)
    target_compile_features(${target} PRIVATE cxx_std_17)
endfunction()
