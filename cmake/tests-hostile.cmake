# The hostile-phone scenes: whatever the phone does, every run of tamblo ends
# by itself with exit code 0 and leaves nothing of its own behind.
include(${CMAKE_CURRENT_LIST_DIR}/testphone.cmake)

tamblo_e2e_test(hostile_tests SOURCES tests/e2e/Hostile_test.cpp DEPENDS testphone)
target_link_libraries(hostile_tests PRIVATE e2e_testphone)
