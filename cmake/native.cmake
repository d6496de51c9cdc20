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
