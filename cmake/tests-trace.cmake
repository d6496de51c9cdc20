# The trace lines of real runs, read from Wine's debug channel.
add_test(NAME e2e.trace COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/trace/trace_test.sh ${DIST_DIR})
# Some of its runs talk to the phone without an identifier, as the base-title scenes do.
set_tests_properties(e2e.trace PROPERTIES TIMEOUT 120 RESOURCE_LOCK base-title)
