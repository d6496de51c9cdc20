# The registration's lock: objects of another user under its names, and a
# lock held by a program that takes it as a registration does. The scenes
# register for every user and install the package per machine, in a prefix
# of their own.
add_executable(lockholder WIN32 ${PROJECT_SOURCE_DIR}/tests/e2e/lockholder.cpp)
target_link_libraries(lockholder PRIVATE tamblo_win)
target_compile_options(lockholder PRIVATE -Wall -Wextra)
target_link_options(lockholder PRIVATE -s)
set_target_properties(lockholder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e)
string(REPLACE "/" "\\\\" LOCK_HOLDER_WIN "Z:${CMAKE_BINARY_DIR}/e2e/lockholder.exe")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/e2e/lockholder_path.h CONTENT "#define LOCK_HOLDER_EXE \"${LOCK_HOLDER_WIN}\"\n")
tamblo_e2e_test(registration_lock_tests PREFIX lock SOURCES tests/e2e/RegistrationLock_test.cpp DEPENDS lockholder)
target_link_libraries(registration_lock_tests PRIVATE e2e_registry)
