# Benchmark programs for bench/run, built only on request (target bench-tools):
# the launcher that times runs inside Wine, the floor programs that do the
# least a sender or an appender must, and an unstripped tamblo with a link map
# for profiling the size of the program.
set(BENCH_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bench)

add_executable(bench-launcher EXCLUDE_FROM_ALL bench/bench-launcher.cpp)
add_executable(floor-send WIN32 EXCLUDE_FROM_ALL bench/floor-send.cpp)
add_executable(floor-append WIN32 EXCLUDE_FROM_ALL bench/floor-append.cpp)
add_executable(floor-append-windowed WIN32 EXCLUDE_FROM_ALL bench/floor-append-windowed.cpp)
add_executable(floor-start WIN32 EXCLUDE_FROM_ALL bench/floor-start.cpp)
foreach(program bench-launcher floor-send floor-append floor-append-windowed floor-start)
    target_compile_options(${program} PRIVATE -Wall -Wextra -O3)
    target_link_options(${program} PRIVATE -s)
endforeach()

# The same program as dist/tamblo.exe, from the same sources and options,
# less the stripping, plus a link map.
get_target_property(tamblo_sources tamblo SOURCES)
add_executable(tamblo-unstripped WIN32 EXCLUDE_FROM_ALL ${tamblo_sources})
foreach(property LINK_LIBRARIES COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES LINK_OPTIONS)
    get_target_property(bench_value tamblo ${property})
    if(bench_value)
        set_property(TARGET tamblo-unstripped PROPERTY ${property} ${bench_value})
    endif()
endforeach()
get_target_property(bench_value tamblo-unstripped LINK_OPTIONS)
if(bench_value)
    list(REMOVE_ITEM bench_value -s)
    set_property(TARGET tamblo-unstripped PROPERTY LINK_OPTIONS ${bench_value})
endif()
target_link_options(tamblo-unstripped PRIVATE -Wl,-Map=${BENCH_OUTPUT_DIR}/tamblo-unstripped.map)

set(BENCH_PROGRAMS bench-launcher floor-send floor-append floor-append-windowed floor-start)
set_target_properties(${BENCH_PROGRAMS} tamblo-unstripped PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BENCH_OUTPUT_DIR})
add_custom_target(bench-tools DEPENDS tamblo sample-phone ${BENCH_PROGRAMS} tamblo-unstripped)
