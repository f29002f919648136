# The equaliser's band-shape tables: fitted at build time by a host tool (tools/eqtables) and
# linked into the DSP library as one binary file through a generated source.
# Included from DspLibrary.cmake once the MeridanDsp target exists.
include_guard(GLOBAL)

if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"))
    message(FATAL_ERROR "The band-shape tables are linked with the GNU assembler's .incbin; "
                        "build with GCC or Clang.")
endif()

set(MERIDAN_EQTABLES_DIR "${PROJECT_SOURCE_DIR}/tools/eqtables")

add_executable(meridan_eqtables_gen
    "${MERIDAN_EQTABLES_DIR}/GenerateEqTables.cpp"
    "${MERIDAN_EQTABLES_DIR}/ChainFitter.cpp"
    "${MERIDAN_EQTABLES_DIR}/BlockSolver.cpp"
    "${PROJECT_SOURCE_DIR}/engine/eq/EqBiquadDesign.cpp")
target_include_directories(meridan_eqtables_gen PRIVATE "${PROJECT_SOURCE_DIR}")
target_compile_features(meridan_eqtables_gen PRIVATE cxx_std_17)
# Optimised in every configuration (the fit is the slow part of a clean build), and without
# fused multiply-adds so that the tables do not depend on the machine's instruction set.
target_compile_options(meridan_eqtables_gen PRIVATE -O2 -ffp-contract=off)
# A build tool: never instrumented, also in sanitizer builds, where it would only run slower.
target_compile_options(meridan_eqtables_gen PRIVATE -fno-sanitize=all)
target_link_options(meridan_eqtables_gen PRIVATE -fno-sanitize=all)

set(MERIDAN_EQTABLES_OUT "${CMAKE_BINARY_DIR}/generated/eqtables")
set(MERIDAN_EQTABLES_BIN "${MERIDAN_EQTABLES_OUT}/EqTables.bin")
set(MERIDAN_EQTABLES_SRC "${MERIDAN_EQTABLES_OUT}/EqTableData.cpp")
file(MAKE_DIRECTORY "${MERIDAN_EQTABLES_OUT}")

add_custom_command(
    OUTPUT "${MERIDAN_EQTABLES_BIN}" "${MERIDAN_EQTABLES_SRC}"
    COMMAND meridan_eqtables_gen "${MERIDAN_EQTABLES_BIN}" "${MERIDAN_EQTABLES_SRC}"
    DEPENDS meridan_eqtables_gen
    COMMENT "Fitting the equaliser band-shape tables"
    VERBATIM)

set_source_files_properties("${MERIDAN_EQTABLES_SRC}" PROPERTIES
    GENERATED TRUE
    OBJECT_DEPENDS "${MERIDAN_EQTABLES_BIN}")
target_sources(MeridanDsp PRIVATE "${MERIDAN_EQTABLES_SRC}")
