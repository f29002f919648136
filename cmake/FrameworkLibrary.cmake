# The framework's module code, compiled once per build configuration into a static library that
# everything else links: the plug-in's shared code (and through it the tests, benchmarks and
# tools) links MeridanJuce; the host tests link MeridanJuceHosting (see below).
#
# Linking the module targets privately is what compiles their sources here and nowhere else; the
# libraries pass on only the modules' headers, definitions and system libraries, so whatever links
# them compiles no module code of its own. (Linking a juce:: module target directly anywhere else
# would compile that module a second time.)
#
# The AddressSanitizer and UndefinedBehaviorSanitizer build leaves the module code uninstrumented
# (MERIDAN_SANITIZER_FLAGS in the top-level CMakeLists.txt applies only to targets defined after
# these libraries): those sanitizers check the project's code and work beside uninstrumented code.
include_guard(GLOBAL)
include(JuceDefines)

# A MeridanJuce archive already built by another build tree of these sources, linked in place of
# compiling the modules again. tools/run_sanitizer_tests.sh passes the Release tree's: its module
# code is built with the same definitions, and the sanitizer build leaves that code uninstrumented
# anyway, so only the optimisation level differs.
set(MERIDAN_FRAMEWORK_ARCHIVE "" CACHE FILEPATH
    "A prebuilt MeridanJuce archive from a build of the same sources, used instead of compiling the modules")

# meridan_add_framework_library(<target> MODULES <module>... [HOSTING])
#   HOSTING: the VST3 host side and modal loops, which only the host tests use.
function(meridan_add_framework_library target)
    cmake_parse_arguments(ARG "HOSTING" "" "MODULES" ${ARGN})

    if(MERIDAN_FRAMEWORK_ARCHIVE AND NOT ARG_HOSTING)
        meridan_use_framework_archive(${target} "${MERIDAN_FRAMEWORK_ARCHIVE}" ${ARG_MODULES})
        return()
    endif()

    add_library(${target} STATIC)
    target_link_libraries(${target} PRIVATE ${ARG_MODULES} juce::juce_recommended_config_flags)

    # The image codecs come from the system (what juce_add_plugin and juce_add_console_app add).
    if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        target_link_libraries(${target} PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
    target_compile_features(${target} PUBLIC cxx_std_17)

    if(ARG_HOSTING)
        meridan_juce_defines(${target} MODAL_LOOPS)
        target_compile_definitions(${target} PRIVATE JUCE_PLUGINHOST_VST3=1)
    else()
        meridan_juce_defines(${target})
    endif()

    # Whatever links the library compiles against the same headers and settings.
    target_compile_definitions(${target} INTERFACE
        $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target} INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)

    # Built as the plug-in's shared code is: position-independent, nothing exported.
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

# The library's interface over a prebuilt archive: an unbuilt twin of the library (never compiled)
# provides the same definitions and include paths, and the modules and system libraries follow the
# archive on the link line as they follow the built library.
function(meridan_use_framework_archive target archive)
    if(NOT EXISTS "${archive}")
        message(FATAL_ERROR "MERIDAN_FRAMEWORK_ARCHIVE names ${archive}, which does not exist")
    endif()

    add_library(${target}Settings STATIC EXCLUDE_FROM_ALL)
    target_link_libraries(${target}Settings PRIVATE ${ARGN} juce::juce_recommended_config_flags)
    meridan_juce_defines(${target}Settings)

    add_library(${target} INTERFACE)
    target_compile_features(${target} INTERFACE cxx_std_17)
    target_compile_definitions(${target} INTERFACE
        $<TARGET_PROPERTY:${target}Settings,COMPILE_DEFINITIONS>)
    target_include_directories(${target} INTERFACE
        $<TARGET_PROPERTY:${target}Settings,INCLUDE_DIRECTORIES>)
    target_link_libraries(${target} INTERFACE "${archive}")
    foreach(module IN LISTS ARGN)
        target_link_libraries(${target} INTERFACE "$<LINK_ONLY:${module}>")
    endforeach()
    if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        target_link_libraries(${target} INTERFACE "$<LINK_ONLY:juce::pkgconfig_JUCE_IMG_LINUX_DEPS>")
    endif()
endfunction()

# The plug-in's configuration: no plug-in hosting, no modal loops.
meridan_add_framework_library(MeridanJuce MODULES juce::juce_audio_utils juce::juce_dsp)

# The host tests load the built bundle through the framework's VST3 hosting and pump the message
# loop, so they need the modules built with JUCE_PLUGINHOST_VST3 and modal loops. These settings
# change the framework's own classes (some virtual functions exist only with modal loops) and would
# move the VST3 SDK's implementation out of the plug-in's wrapper into the module code, so the
# plug-in does not share this build; the host tests get their own. It holds only the modules they
# and the DSP library use.
if(MERIDAN_BUILD_TESTS)
    meridan_add_framework_library(MeridanJuceHosting HOSTING
        MODULES juce::juce_audio_processors juce::juce_dsp)
endif()
