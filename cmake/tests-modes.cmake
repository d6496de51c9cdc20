tamblo_e2e_test(modes_tests SOURCES tests/e2e/Modes_test.cpp)
