# Native build of the portable logic, with AddressSanitizer and
# UndefinedBehaviorSanitizer, for its unit tests.
set(SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_compile_options(tamblo_core PRIVATE ${SANITIZE} -Wall -Wextra)
foreach(t gtest gtest_main)
    target_compile_options(${t} PRIVATE ${SANITIZE})
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/core-tests.cmake)
target_compile_options(core_tests PRIVATE ${SANITIZE})
target_link_options(core_tests PRIVATE ${SANITIZE})
gtest_discover_tests(core_tests TEST_PREFIX "native." DISCOVERY_MODE PRE_TEST)
include(${CMAKE_CURRENT_LIST_DIR}/tests-docs.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/fuzz.cmake)
# The documentation test reads README.md and docs/ from the sources.
target_compile_definitions(core_tests PRIVATE TAMBLO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The phone's header, built as C the way a phone's own sources build it.
enable_language(C)
add_executable(phone_header_c tests/PhoneCommand_c_test.c)
target_include_directories(phone_header_c PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(phone_header_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(phone_header_c PRIVATE -Wall -Wextra -pedantic -Werror)
add_test(NAME native.PhoneHeader.BuildsAsCAndGivesTheRecordAndTitles COMMAND phone_header_c)
