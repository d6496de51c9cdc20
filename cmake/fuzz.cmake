# libFuzzer targets over the portable logic, built natively with clang when
# configured with -DTAMBLO_FUZZ=ON. Each target is also a CTest test (label
# "fuzz"): it runs over its seeds and kept findings, then fuzzes a few seconds.
option(TAMBLO_FUZZ "Build the libFuzzer targets" OFF)
set(TAMBLO_FUZZ_PASS_SECONDS 4 CACHE STRING "Seconds of fuzzing per target in the test pass")

if(TAMBLO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "the fuzz targets need clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    set(FUZZ_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all -g)

    # The same sources as tamblo_core, with coverage for the fuzzer.
    get_target_property(core_sources tamblo_core SOURCES)
    add_library(tamblo_core_fuzz STATIC ${core_sources})
    target_include_directories(tamblo_core_fuzz PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(tamblo_core_fuzz PRIVATE ${FUZZ_SANITIZE} -fsanitize=fuzzer-no-link)

    add_custom_target(fuzz_targets)
    foreach(name cmdline tryparseint urlcommand ini filelines)
        add_executable(fuzz_${name} tests/fuzz/${name}_fuzz.cpp)
        target_link_libraries(fuzz_${name} PRIVATE tamblo_core_fuzz)
        target_compile_options(fuzz_${name} PRIVATE ${FUZZ_SANITIZE} -fsanitize=fuzzer)
        target_link_options(fuzz_${name} PRIVATE ${FUZZ_SANITIZE} -fsanitize=fuzzer)
        add_dependencies(fuzz_targets fuzz_${name})
        add_test(NAME fuzz.${name}
                 COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run-target $<TARGET_FILE:fuzz_${name}> ${name}
                         ${TAMBLO_FUZZ_PASS_SECONDS} ${CMAKE_BINARY_DIR})
        set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
    endforeach()
endif()
