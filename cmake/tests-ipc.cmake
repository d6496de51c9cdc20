# In-process tests of the utility window and the IPC sender, with phone
# windows on a second thread of the test process.
add_executable(ipc_tests
    tests/ipc/ThreadPhone.cpp
    tests/ipc/UtilWindow_test.cpp
    tests/ipc/IpcSender_test.cpp
    tests/ipc/SentMessages_test.cpp)
target_link_libraries(ipc_tests PRIVATE tamblo_win gtest_main)
target_compile_options(ipc_tests PRIVATE -Wall -Wextra)
gtest_discover_tests(ipc_tests TEST_PREFIX "wine." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300)
