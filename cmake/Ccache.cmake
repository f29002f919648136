# Use ccache for every compiler launch when it is installed.
include_guard(GLOBAL)
find_program(MERIDAN_CCACHE ccache)
if(MERIDAN_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${MERIDAN_CCACHE}" CACHE STRING "")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${MERIDAN_CCACHE}" CACHE STRING "")
endif()
