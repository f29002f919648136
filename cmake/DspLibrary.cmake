# MeridanDsp: the signal-processing sources of engine/ compiled on their own against the
# framework's non-GUI modules only, so no DSP file can include a GUI header. Every .cpp below engine/
# (engine/eq/, engine/bloom/ and any new folder included) lands here; the processor shell lives in
# plugin/ and goes into the plug-in's shared code. The DSP sources see the project only through a
# folder holding a link to engine/, so they cannot include anything from plugin/, widgets/ or editor/.
# The framework's module code itself is compiled once, by whatever links this library (the
# plug-in's shared code, the host tests), so the library uses headers only. It is an object
# library: its objects go into whatever links it (the shared-code archive, the host tests),
# so they always sit beside the module code they call, whatever the link order.
include_guard(GLOBAL)
include(JuceDefines)

file(GLOB_RECURSE MERIDAN_DSP_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/engine/*.cpp"
    "${PROJECT_SOURCE_DIR}/engine/*.h")

# The modules the DSP code may use, visible through a folder of links to them alone.
set(MERIDAN_DSP_MODULES juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats juce_dsp)
set(MERIDAN_DSP_MODULE_DIR "${CMAKE_BINARY_DIR}/dsp-modules")
file(MAKE_DIRECTORY "${MERIDAN_DSP_MODULE_DIR}")
foreach(module IN LISTS MERIDAN_DSP_MODULES)
    if(NOT EXISTS "${MERIDAN_DSP_MODULE_DIR}/${module}")
        file(CREATE_LINK "${JUCE_MODULES_DIR}/${module}" "${MERIDAN_DSP_MODULE_DIR}/${module}" SYMBOLIC)
    endif()
endforeach()

set(MERIDAN_DSP_INCLUDE_DIR "${CMAKE_BINARY_DIR}/dsp-include")
file(MAKE_DIRECTORY "${MERIDAN_DSP_INCLUDE_DIR}")
if(NOT EXISTS "${MERIDAN_DSP_INCLUDE_DIR}/engine")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/engine" "${MERIDAN_DSP_INCLUDE_DIR}/engine" SYMBOLIC)
endif()

add_library(MeridanDsp OBJECT ${MERIDAN_DSP_SOURCES})
target_include_directories(MeridanDsp PRIVATE "${MERIDAN_DSP_INCLUDE_DIR}")
target_include_directories(MeridanDsp INTERFACE "${PROJECT_SOURCE_DIR}")
target_include_directories(MeridanDsp SYSTEM PRIVATE "${MERIDAN_DSP_MODULE_DIR}")
target_compile_features(MeridanDsp PUBLIC cxx_std_17)
meridan_juce_defines(MeridanDsp)
target_compile_definitions(MeridanDsp PRIVATE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=0)
foreach(module IN LISTS MERIDAN_DSP_MODULES)
    target_compile_definitions(MeridanDsp PRIVATE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_link_libraries(MeridanDsp PRIVATE juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)

# The vector loops' second compilation, for AVX2 with fused multiply-adds.
include(SimdSources)

# The equaliser's band-shape tables are part of the DSP code.
include(EqTables)
