# End-to-end scenes of the file commands and of restart mode.
tamblo_e2e_test(files_tests SOURCES tests/e2e/Files_test.cpp)
tamblo_e2e_test(restart_tests SOURCES tests/e2e/Restart_test.cpp)
