# File commands against faults of the machine: device names, a log deleted
# meanwhile and one file in two spellings, under Wine; and, by a script on
# the Linux side, a full disk, runs killed by their pid and a second drive
# letter for one folder.
tamblo_e2e_test(file_fault_tests SOURCES tests/e2e/FileFaults_test.cpp)
foreach(scene full-disk killed-runs drive-letters)
    add_test(NAME e2e.file-faults.${scene}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/file_faults.sh ${scene} ${DIST_DIR}/${TAMBLO_EXE_NAME}.exe)
    set_tests_properties(e2e.file-faults.${scene} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
