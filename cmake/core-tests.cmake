# Unit tests of the portable logic, the same sources on both builds.
add_executable(core_tests
    tests/MyGetOpts_test.cpp
    tests/CommonTools_test.cpp
    tests/UrlCommands_test.cpp
    tests/PhoneStart_test.cpp
    tests/Registration_test.cpp
    tests/FileLines_test.cpp
    tests/IniFile_test.cpp)
target_link_libraries(core_tests PRIVATE tamblo_core gtest_main)
