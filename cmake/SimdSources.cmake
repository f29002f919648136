# The second compilation of the engine's vector loops: every engine source named *Avx2.cpp is
# built for AVX2 with fused multiply-adds (x86-64 only); the engine picks those loops at run
# time on processors that have both, and keeps the baseline SSE2 loops for the others.
include_guard(GLOBAL)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
    file(GLOB_RECURSE MERIDAN_AVX2_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/engine/*Avx2.cpp")
    set_source_files_properties(${MERIDAN_AVX2_SOURCES} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-ffp-contract=fast")
endif()
