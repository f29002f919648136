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

# Precompiles the framework's headers, and the further headers given (GoogleTest's, Google
# Benchmark's), for a target whose sources all include them: each source then skips parsing them.
function(meridan_precompile_headers target)
    target_precompile_headers(${target} PRIVATE
        <juce_audio_processors/juce_audio_processors.h>
        <juce_dsp/juce_dsp.h>
        ${ARGN})
endfunction()

# A test executable: the framework's and GoogleTest's headers precompiled, and its sources compiled
# in batches of eight per compiler run (each run loads the precompiled headers once and shares the
# instantiations its sources have in common). (The test code keeps the build's optimisation: some
# tests compare values computed in the test with the engine's exactly.)
function(meridan_test_code target)
    meridan_precompile_headers(${target} <gtest/gtest.h>)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()
