# Use ccache for every compiler launch when it is installed. The sloppiness lets it cache sources
# compiled with a precompiled header (the tests and benchmarks use them).
include_guard(GLOBAL)
find_program(MERIDAN_CCACHE ccache)
if(MERIDAN_CCACHE)
    set(meridan_ccache_launcher
        "${CMAKE_COMMAND}" -E env CCACHE_SLOPPINESS=pch_defines,time_macros "${MERIDAN_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER "${meridan_ccache_launcher}" CACHE STRING "")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${meridan_ccache_launcher}" CACHE STRING "")
endif()
