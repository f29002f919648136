# MeridanDsp: the signal-processing sources of engine/ compiled on their own against the
# framework's non-GUI modules only, so no DSP file can include a GUI header. Every .cpp below engine/
# (engine/eq/, engine/bloom/ and any new folder included) lands here, except the processor's own
# files listed below, which need the plug-in framework and go into the plug-in's shared code.
# The framework's module code itself is compiled once, by whatever links this library (the
# plug-in's shared code, the host tests), so the library uses headers only. It is an object
# library: its objects go into whatever links it (the shared-code archive, the host tests),
# so they always sit beside the module code they call, whatever the link order.
include_guard(GLOBAL)
include(JuceDefines)

set(MERIDAN_PROCESSOR_SOURCES
    "${PROJECT_SOURCE_DIR}/engine/MeridanChannelProcessor.cpp"
    "${PROJECT_SOURCE_DIR}/engine/BlockProcessing.cpp"
    "${PROJECT_SOURCE_DIR}/engine/Preparation.cpp"
    "${PROJECT_SOURCE_DIR}/engine/StateHandling.cpp"
    "${PROJECT_SOURCE_DIR}/engine/ParameterLayout.cpp"
    "${PROJECT_SOURCE_DIR}/engine/GainReductionReporter.cpp")

file(GLOB_RECURSE MERIDAN_DSP_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/engine/*.cpp"
    "${PROJECT_SOURCE_DIR}/engine/*.h")
list(REMOVE_ITEM MERIDAN_DSP_SOURCES ${MERIDAN_PROCESSOR_SOURCES})

# The modules the DSP code may use, visible through a folder of links to them alone.
set(MERIDAN_DSP_MODULES juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats juce_dsp)
set(MERIDAN_DSP_MODULE_DIR "${CMAKE_BINARY_DIR}/dsp-modules")
file(MAKE_DIRECTORY "${MERIDAN_DSP_MODULE_DIR}")
foreach(module IN LISTS MERIDAN_DSP_MODULES)
    if(NOT EXISTS "${MERIDAN_DSP_MODULE_DIR}/${module}")
        file(CREATE_LINK "${JUCE_MODULES_DIR}/${module}" "${MERIDAN_DSP_MODULE_DIR}/${module}" SYMBOLIC)
    endif()
endforeach()

add_library(MeridanDsp OBJECT ${MERIDAN_DSP_SOURCES})
target_include_directories(MeridanDsp PUBLIC "${PROJECT_SOURCE_DIR}")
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

# The equaliser's band-shape tables are part of the DSP code.
include(EqTables)
