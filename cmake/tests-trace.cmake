# The trace lines of real runs, read from Wine's debug channel.
add_test(NAME e2e.trace COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/trace/trace_test.sh ${DIST_DIR})
# Some of its runs talk to the phone without an identifier, as the base-title scenes do.
set_tests_properties(e2e.trace PROPERTIES TIMEOUT 120 RESOURCE_LOCK base-title)
# The trace file switched on in the registry: the scenes change the switch
# that every run in the prefix reads, so they run in a prefix of their own.
include(${CMAKE_CURRENT_LIST_DIR}/testphone.cmake)
tamblo_e2e_test(trace_file_tests PREFIX trace-file SOURCES tests/e2e/TraceFile_test.cpp DEPENDS testphone)
target_link_libraries(trace_file_tests PRIVATE e2e_registry e2e_testphone psapi)
# Registration and package keep the switch: they register the link schemes
# and set the switch, in a prefix of their own (32-bit build only, as the
# package ships the 32-bit tamblo.exe).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    tamblo_e2e_test(trace_kept_tests PREFIX trace-kept SOURCES tests/e2e/TraceKept_test.cpp)
    target_link_libraries(trace_kept_tests PRIVATE e2e_registry msi)
endif()
