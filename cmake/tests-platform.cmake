# Platform tests under Wine: the rules that the system decides (code page
# 932 stepping, the locale-aware option comparison, environment expansion),
# the phone lookup with real files, and real child processes.
add_executable(echo_child WIN32 tests/platform/echo_child.cpp)
target_link_libraries(echo_child PRIVATE tamblo_win)
add_executable(quick_child WIN32 tests/platform/quick_child.cpp)

add_library(platform_support STATIC tests/platform/EchoChild.cpp)
target_link_libraries(platform_support PUBLIC tamblo_win e2e_harness)

add_executable(platform_tests
    tests/platform/Text_test.cpp
    tests/platform/PhoneLookup_test.cpp
    tests/platform/Processes_test.cpp)
target_link_libraries(platform_tests PRIVATE platform_support gtest_main)
add_dependencies(platform_tests echo_child quick_child)
gtest_discover_tests(platform_tests TEST_PREFIX "wine." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
                     PROPERTIES TIMEOUT 120 ENVIRONMENT "LC_ALL=C.UTF-8")

add_executable(platform_cp932_tests tests/platform/Cp932_test.cpp)
target_link_libraries(platform_cp932_tests PRIVATE platform_support gtest_main)
add_dependencies(platform_cp932_tests echo_child)
gtest_discover_tests(platform_cp932_tests TEST_PREFIX "wine." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
                     PROPERTIES TIMEOUT 120 ENVIRONMENT "LC_ALL=ja_JP.UTF-8")

# The library's throw points as tamblo.exe links them.
add_executable(library_throws tests/platform/library_throws.cpp base/LibraryThrows_win.cpp)
add_test(NAME wine.LibraryThrows.KeepTheirKindAndText COMMAND library_throws)

# The thread calls of the library's exception support as tamblo.exe links them.
add_executable(library_threads tests/platform/library_threads.cpp base/LibraryThreads_win.cpp)
add_test(NAME wine.LibraryThreads.KeepEachThreadsErrors COMMAND library_threads)
