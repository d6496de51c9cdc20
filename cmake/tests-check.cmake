# What support reads when a click does nothing: tamblo.exe /check at the
# prompt, and the trace lines of a failed phone start and of a link on
# another channel than the phone's. The check scenes write the link types'
# keys and open channel windows of every number, in a prefix of their own.
include(${CMAKE_CURRENT_LIST_DIR}/testphone.cmake)
tamblo_e2e_test(check_tests PREFIX check SOURCES tests/e2e/Check_test.cpp DEPENDS testphone)
target_link_libraries(check_tests PRIVATE e2e_registry e2e_testphone)
tamblo_e2e_test(click_failure_tests SOURCES tests/e2e/ClickFailures_test.cpp)
# The check's lines in the console of the prompt that started it.
add_test(NAME e2e.check-console COMMAND bash ${PROJECT_SOURCE_DIR}/tests/check/console_test.sh ${DIST_DIR})
set_tests_properties(e2e.check-console PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
