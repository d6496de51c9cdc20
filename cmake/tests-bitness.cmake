# A 32-bit tamblo with a 64-bit phone and the reverse. Registered in the
# 64-bit build, which finds the 32-bit programs in the shared dist folder.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    tamblo_e2e_test(bitness_tests SOURCES tests/e2e/Bitness_test.cpp)
    target_link_libraries(bitness_tests PRIVATE tamblo_core)
    target_compile_definitions(bitness_tests PRIVATE TAMBLO32_FILE="tamblo.exe"
                               SAMPLE_PHONE32_FILE="sample-phone.exe")
endif()
