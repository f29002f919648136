# The framework settings every target that compiles JUCE code uses: no web browser, network,
# FLAC/Ogg readers, splash screen or usage reporting; strict reference-counted pointers.
# MODAL_LOOPS allows modal loops (the host tests pump the message loop; the plug-in never does).
include_guard(GLOBAL)

function(meridan_juce_defines target)
    cmake_parse_arguments(ARG "MODAL_LOOPS" "" "" ${ARGN})

    if(ARG_MODAL_LOOPS)
        set(modal_loops 1)
    else()
        set(modal_loops 0)
    endif()

    target_compile_definitions(${target} PRIVATE
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=${modal_loops}
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
endfunction()
