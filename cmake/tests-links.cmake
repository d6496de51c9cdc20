# What a link can and cannot make tamblo do, and the details of the restart
# and of the phone start: the opener starts programs as the scenes need.
include(${CMAKE_CURRENT_LIST_DIR}/testphone.cmake)
add_executable(opener WIN32 tests/e2e/opener.cpp)
target_link_libraries(opener PRIVATE shell32)
target_link_options(opener PRIVATE -s)
set_target_properties(opener PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e)
add_dependencies(shell_tests opener)
add_dependencies(restart_tests opener)

tamblo_e2e_test(startup_tests SOURCES tests/e2e/StartUp_test.cpp DEPENDS testphone)
target_link_libraries(startup_tests PRIVATE e2e_testphone)
