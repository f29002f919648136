# A CTest entry that runs a GoogleTest executable itself (under xvfb-run, or with --gtest_filter)
# passes on the executable's exit status, and that is 0 when the filter matches nothing or every
# selected test skips. meridan_require_tests_ran(<test>...) makes such entries fail unless at least
# one test ran and passed ("[  PASSED  ] 0 tests." is GoogleTest's summary when none did).
include_guard(GLOBAL)

function(meridan_require_tests_ran)
    set_property(TEST ${ARGN} APPEND PROPERTY FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
endfunction()
