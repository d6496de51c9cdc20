# End-to-end tests: real programs started as processes under Wine.
string(REPLACE "/" "\\\\" DIST_DIR_WIN "Z:${DIST_DIR}")
# The programs under test by their file names in the dist folder: the tests
# copy them in as tamblo.exe and sample-phone.exe.
# Generated headers are written only when their text changes, so that a
# configure rebuilds nothing that includes them.
string(CONCAT E2E_PATHS "#define TAMBLO_DIST_DIR \"${DIST_DIR_WIN}\"\n"
       "#define TAMBLO_EXE_FILE \"${TAMBLO_EXE_NAME}.exe\"\n"
       "#define SAMPLE_PHONE_EXE_FILE \"${SAMPLE_PHONE_EXE_NAME}.exe\"\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/e2e/e2e_paths.h CONTENT "${E2E_PATHS}")

add_library(e2e_harness STATIC tests/e2e/Harness.cpp)
target_include_directories(e2e_harness PUBLIC ${CMAKE_BINARY_DIR}/e2e ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(e2e_harness PUBLIC -include e2e_paths.h)
target_link_libraries(e2e_harness PUBLIC gtest)

# tamblo_e2e_test(name [LOCK <resource> | PREFIX <group>] [ALONE]
# SOURCES <files...> [DEPENDS <targets...>]): one test binary. Tests that open windows of one
# title share a lock so they never overlap. The tests of a PREFIX group
# (scenes that change the prefix's registry, or load its server) run in a
# prefix of the group's own (see scripts/wine-run), one after the other,
# and ahead of the other tests. ALONE ones get the label "alone": on a
# machine of few cores scripts/test runs them while no other test runs.
function(tamblo_e2e_test name)
    cmake_parse_arguments(E "ALONE" "LOCK;PREFIX" "SOURCES;DEPENDS" ${ARGN})
    if(E_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "tamblo_e2e_test(${name}): unknown arguments ${E_UNPARSED_ARGUMENTS}")
    endif()
    add_executable(${name} ${E_SOURCES})
    target_link_libraries(${name} PRIVATE e2e_harness gtest_main)
    add_dependencies(${name} tamblo sample-phone ${E_DEPENDS})
    set(props TIMEOUT 300)
    if(E_PREFIX)
        # One after the other, a group's tests take as long as the longest
        # test of a set: they start first.
        list(APPEND props ENVIRONMENT TAMBLO_WINE_GROUP=${E_PREFIX} RESOURCE_LOCK prefix-${E_PREFIX} COST 100)
    elseif(E_LOCK)
        list(APPEND props RESOURCE_LOCK ${E_LOCK})
    endif()
    if(E_ALONE)
        list(APPEND props LABELS alone)
    endif()
    gtest_discover_tests(${name} TEST_PREFIX "e2e." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
                         PROPERTIES ${props})
endfunction()

# Holds the Wine desktop through a test run, so that no scene's window brings
# up a desktop process that outlives the scene (see tests/e2e/holddesktop.cpp).
add_executable(holddesktop WIN32 tests/e2e/holddesktop.cpp)
target_link_options(holddesktop PRIVATE -s)
set_target_properties(holddesktop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e)
