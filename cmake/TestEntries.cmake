# A CTest entry that runs a GoogleTest executable itself (under xvfb-run, or with --gtest_filter)
# passes on the executable's exit status, and that is 0 when the filter matches nothing or every
# selected test skips. meridan_require_tests_ran(<test>...) makes such entries fail unless at least
# one test ran and passed ("[  PASSED  ] 0 tests." is GoogleTest's summary when none did).
include_guard(GLOBAL)

function(meridan_require_tests_ran)
    set_property(TEST ${ARGN} APPEND PROPERTY FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
endfunction()

# meridan_add_display_test(<name> <target> TIMEOUT <s> LABELS <labels> [ARGS <args>...]) runs a test
# executable under xvfb-run, on a private X server of its own, and requires that a test ran.
function(meridan_add_display_test name target)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT;LABELS" "ARGS")
    find_program(MERIDAN_XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME ${name}
             COMMAND ${MERIDAN_XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:${target}> ${arg_ARGS})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT} LABELS "${arg_LABELS}")
    meridan_require_tests_ran(${name})
endfunction()
