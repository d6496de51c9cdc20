# Every run mode of the real program ends by itself with exit code 0.
tamblo_e2e_test(modes_tests SOURCES tests/e2e/Modes_test.cpp)
