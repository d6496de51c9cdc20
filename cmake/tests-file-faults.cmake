# File commands against faults of the machine: device names, a log deleted
# meanwhile, one file in two spellings and the queue in front of it (held by
# the queue holder, a helper of the tests), under Wine; and, by a script on
# the Linux side, a full disk (and the same faults from a limit on the size
# of the files a run writes, which needs no root), runs killed by their pid
# and a second drive letter for one folder.
add_executable(queueholder WIN32 ${PROJECT_SOURCE_DIR}/tests/e2e/queueholder.cpp)
target_link_libraries(queueholder PRIVATE tamblo_win)
target_compile_options(queueholder PRIVATE -Wall -Wextra)
target_link_options(queueholder PRIVATE -s)
set_target_properties(queueholder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e)
string(REPLACE "/" "\\\\" QUEUE_HOLDER_WIN "Z:${CMAKE_BINARY_DIR}/e2e/queueholder.exe")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/e2e/queueholder_path.h CONTENT "#define QUEUE_HOLDER_EXE \"${QUEUE_HOLDER_WIN}\"\n")
tamblo_e2e_test(file_fault_tests SOURCES tests/e2e/FileFaults_test.cpp DEPENDS queueholder)
foreach(scene full-disk size-limit killed-runs drive-letters trace-full-disk)
    add_test(NAME e2e.file-faults.${scene}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/file_faults.sh ${scene} ${DIST_DIR}/${TAMBLO_EXE_NAME}.exe)
    set_tests_properties(e2e.file-faults.${scene} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
