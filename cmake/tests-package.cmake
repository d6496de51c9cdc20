# The package: the one version, the MSI built by scripts/package installed,
# upgraded and removed under Wine, and its signatures.

# The registration (tamblo.exe's mode and its wrapper script) from folders of
# any name, and beside other programs' schemes; the package installed,
# upgraded and removed (32-bit build only: the package ships the 32-bit
# tamblo.exe). Both register the schemes, each in a prefix of its own.
add_library(e2e_registry STATIC ${PROJECT_SOURCE_DIR}/tests/e2e/Registry.cpp)
target_link_libraries(e2e_registry PUBLIC e2e_harness shell32 advapi32)
# A stand-in for tamblo.exe that ends with a crash's code, beside the tests.
add_executable(crashcode WIN32 ${PROJECT_SOURCE_DIR}/tests/e2e/crashcode.cpp)
target_link_options(crashcode PRIVATE -s)
tamblo_e2e_test(register_tests PREFIX register SOURCES tests/e2e/Register_test.cpp DEPENDS crashcode)
target_link_libraries(register_tests PRIVATE e2e_registry)
tamblo_e2e_test(register_mode_tests PREFIX register SOURCES tests/e2e/RegisterMode_test.cpp)
target_link_libraries(register_mode_tests PRIVATE e2e_registry)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # What the prompt shows: cmd.exe under a terminal of its own, in the set's
    # prefix (it registers and removes again; no other test there reads the schemes).
    add_test(NAME e2e.register-console COMMAND bash ${PROJECT_SOURCE_DIR}/tests/register/console_test.sh ${DIST_DIR})
    set_tests_properties(e2e.register-console PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    string(REPLACE "/" "\\\\" PACKAGE_DIR_WIN "Z:${CMAKE_BINARY_DIR}/package")
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/e2e/package_paths.h CONTENT "#define TAMBLO_PACKAGE_DIR \"${PACKAGE_DIR_WIN}\"\n")
    tamblo_e2e_test(package_tests PREFIX package SOURCES tests/e2e/Package_test.cpp)
    target_include_directories(package_tests PRIVATE ${VERSION_DIR})
    target_link_libraries(package_tests PRIVATE e2e_registry msi version)
    add_test(NAME package.readme-version COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/readme_version.sh)
    add_test(NAME package.tables COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/tables.sh
             ${CMAKE_BINARY_DIR}/package/tamblo-current.msi)
    set_tests_properties(package.tables PROPERTIES SKIP_RETURN_CODE 77)
    add_test(NAME package.winget COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/package/winget.py)
    # The policy template against what the program reads.
    add_test(NAME package.policy-template COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/package/policy_template.py)
    add_test(NAME package.identity COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/identity.sh)
    add_test(NAME package.msi-checks COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/msi_checks.sh
             ${CMAKE_BINARY_DIR}/package)
    set_tests_properties(package.msi-checks PROPERTIES SKIP_RETURN_CODE 77)
    # Scenes of real msiexec, each in a Wine prefix of its own (tests/package/scene_lib.sh).
    foreach(scene phone_name context vendors running_phone busy_phone fleet passing brand upgrade_removal)
        string(REPLACE "_" "-" name ${scene})
        add_test(NAME package.scene.${name} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/${scene}.sh
                 ${CMAKE_BINARY_DIR}/package)
        set_tests_properties(package.scene.${name} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
    endforeach()
    add_test(NAME package.signing COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/signing.sh)
    set_tests_properties(package.signing PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
