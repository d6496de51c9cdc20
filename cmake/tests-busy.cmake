# End-to-end scenes of busy phones: phones that handle no message for a
# while or stay inside their handling, clicks that overlap while no phone
# runs, phones that refuse or never answer, and a reply window that another
# program's hook refuses (windowdenier with denyhook.dll, which refuses only
# the utility windows of programs in a no-reply-window-* folder).
include(${CMAKE_CURRENT_LIST_DIR}/testphone.cmake)

add_library(denyhook SHARED ${PROJECT_SOURCE_DIR}/tests/e2e/denyhook.cpp)
target_link_options(denyhook PRIVATE -s -Wl,--kill-at)
set_target_properties(denyhook PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e)
add_executable(windowdenier WIN32 ${PROJECT_SOURCE_DIR}/tests/e2e/windowdenier.cpp)
target_link_options(windowdenier PRIVATE -s)
set_target_properties(windowdenier PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e)

tamblo_e2e_test(busy_tests SOURCES tests/e2e/Busy_test.cpp DEPENDS testphone windowdenier denyhook)
target_link_libraries(busy_tests PRIVATE e2e_testphone)
