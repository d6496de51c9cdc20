# The scriptable test phone and the helpers that drive it, shared by the
# delivery and the hostile-phone scenes. It stays out of the dist folder.
include_guard(GLOBAL)
add_executable(testphone WIN32 ${PROJECT_SOURCE_DIR}/tests/e2e/testphone_main.cpp)
target_include_directories(testphone PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(testphone PRIVATE -Wall -Wextra)
target_link_options(testphone PRIVATE -s)
set_target_properties(testphone PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e)
string(REPLACE "/" "\\\\" TESTPHONE_DIR_WIN "Z:${CMAKE_BINARY_DIR}/e2e")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/e2e/testphone_path.h CONTENT "#define TESTPHONE_DIR \"${TESTPHONE_DIR_WIN}\"\n")

add_library(e2e_testphone STATIC ${PROJECT_SOURCE_DIR}/tests/e2e/TestPhone.cpp)
target_link_libraries(e2e_testphone PUBLIC e2e_harness)
