# Runs that end by themselves whatever else on the machine does: windows
# flooded with messages by another program (the flooder, a helper of the
# tests), and a command line of 16,000 parameters. A flood loads the whole
# Wine prefix, so these run in a prefix of their own, and a flood that
# waits for every answer needs cores of its own to reach its rate.
include(${CMAKE_CURRENT_LIST_DIR}/testphone.cmake)

add_executable(flooder ${PROJECT_SOURCE_DIR}/tests/e2e/flooder.cpp)
target_compile_options(flooder PRIVATE -Wall -Wextra)
target_link_options(flooder PRIVATE -s)
set_target_properties(flooder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e)

tamblo_e2e_test(hangs_tests PREFIX hangs ALONE SOURCES tests/e2e/Floods_test.cpp tests/e2e/LongLine_test.cpp DEPENDS testphone flooder)
target_link_libraries(hangs_tests PRIVATE e2e_testphone)
