# The Windows program, its sample phone and the tests that run under Wine.
enable_language(RC)
set(DIST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/dist CACHE PATH "Where the programs go")
target_compile_options(tamblo_core PRIVATE -Wall -Wextra)
# Fully static: nothing but the system's own DLLs is needed at run time.
add_link_options(-static -static-libgcc -static-libstdc++)
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)

add_library(tamblo_win STATIC
    base/Application_win.cpp
    base/Console_win.cpp
    base/Deadline_win.cpp
    base/NamedMutex_win.cpp
    base/RegistrationLock_win.cpp
    base/HeldFile_win.cpp
    base/Files_win.cpp
    base/Text_win.cpp
    base/Wine_win.cpp
    options/MyGetOpts_win.cpp
    tools/CommonTools_win.cpp
    ipc/MyWindowHelper_win.cpp
    ipc/SimpleIpcSender_win.cpp
    trace/Trace_win.cpp
    driver/Channels_win.cpp
    driver/Check_win.cpp
    driver/Delivery_win.cpp
    driver/FileQueue_win.cpp
    driver/FileWriter_win.cpp
    driver/PhoneStart_win.cpp
    driver/Restart_win.cpp
    registration/RegistryEdit_win.cpp
    registration/Registering_win.cpp
    registration/RegisterMode_win.cpp)
target_link_libraries(tamblo_win PUBLIC tamblo_core advapi32)
target_compile_options(tamblo_win PRIVATE -Wall -Wextra)

# A 64-bit build shares the dist folder with the 32-bit one under its own names.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(EXE_SUFFIX 64)
endif()
set(TAMBLO_EXE_NAME tamblo${EXE_SUFFIX} CACHE STRING "File name of the program, without .exe")
set(SAMPLE_PHONE_EXE_NAME sample-phone${EXE_SUFFIX} CACHE STRING "File name of the sample phone, without .exe")
add_executable(tamblo WIN32 driver/tamblo_win.cpp base/Terminate_win.cpp base/LibraryThrows_win.cpp
               base/LibraryThreads_win.cpp driver/tamblo.rc)
target_link_libraries(tamblo PRIVATE tamblo_win)
# Small: the program is started for every click on a link.
foreach(t tamblo_core tamblo_win tamblo)
    target_compile_options(${t} PRIVATE -Os -ffunction-sections -fdata-sections)
endforeach()
# The linker's script keeps every unwind table, and with each the function it
# describes: --gc-sections removes nothing that has one. Built as C++17,
# the program takes std::string from the library's copy of all its members,
# used or not; as C++20 the library leaves them to the program, which then
# carries only those it calls (15 KB less in 32 bits, 6 KB in 64).
set_target_properties(tamblo_core tamblo_win tamblo PROPERTIES CXX_STANDARD 20)
target_link_options(tamblo PRIVATE -s -Wl,--gc-sections)
target_compile_options(tamblo PRIVATE -Wall -Wextra)
set_target_properties(tamblo PROPERTIES OUTPUT_NAME ${TAMBLO_EXE_NAME} RUNTIME_OUTPUT_DIRECTORY ${DIST_DIR})
# The resources find the generated manifest and version header, and the icon.
target_include_directories(tamblo PRIVATE ${VERSION_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/driver)
set_property(SOURCE driver/tamblo.rc APPEND PROPERTY OBJECT_DEPENDS
             ${VERSION_DIR}/tamblo.manifest ${VERSION_DIR}/tamblo_version.h
             ${VERSION_DIR}/program.ico ${CMAKE_CURRENT_SOURCE_DIR}/base/VersionInfo.rc)

include(${CMAKE_CURRENT_LIST_DIR}/core-tests.cmake)
gtest_discover_tests(core_tests TEST_PREFIX "wine." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300)

# The reference phone, and the peer of the end-to-end tests and the demo.
add_executable(sample-phone WIN32 samplephone/sample-phone.cpp samplephone/sample-phone.rc)
target_include_directories(sample-phone PRIVATE ${VERSION_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
set_property(SOURCE samplephone/sample-phone.rc APPEND PROPERTY OBJECT_DEPENDS
             ${VERSION_DIR}/tamblo_version.h ${CMAKE_CURRENT_SOURCE_DIR}/base/VersionInfo.rc)
target_compile_definitions(sample-phone PRIVATE _WIN32_WINNT=0x0601)
target_compile_options(sample-phone PRIVATE -Wall -Wextra -O3)
target_link_options(sample-phone PRIVATE -s)
set_target_properties(sample-phone PROPERTIES OUTPUT_NAME ${SAMPLE_PHONE_EXE_NAME} RUNTIME_OUTPUT_DIRECTORY ${DIST_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/e2e-tests.cmake)
file(GLOB TEST_FRAGMENTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests-*.cmake)
foreach(fragment ${TEST_FRAGMENTS})
    include(${fragment})
endforeach()
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/bench.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/bench.cmake)
endif()

# The package's custom action (scripts/package puts it into the MSI).
add_library(SchemeOwners SHARED package/SchemeOwners_win.cpp)
target_link_libraries(SchemeOwners PRIVATE tamblo_win msi)
target_compile_options(SchemeOwners PRIVATE -Wall -Wextra -Os)
target_link_options(SchemeOwners PRIVATE -s -Wl,--kill-at)
set_target_properties(SchemeOwners PROPERTIES PREFIX "" OUTPUT_NAME SchemeOwners
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# The package's other custom action: the packaged phone asked to close.
add_library(PackageActions SHARED package/PackageActions_win.cpp)
target_link_libraries(PackageActions PRIVATE tamblo_win msi)
target_include_directories(PackageActions PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(PackageActions PRIVATE -Wall -Wextra -Os)
target_link_options(PackageActions PRIVATE -s -Wl,--kill-at)
set_target_properties(PackageActions PROPERTIES PREFIX "" OUTPUT_NAME PackageActions
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# The actions build as the libraries they link, C++20: as C++17, each of
# their calls of a std::string member would be met by the first object of
# the libraries that carries that member, and bring the whole object in
# (58 KB more in SchemeOwners).
set_target_properties(SchemeOwners PackageActions PROPERTIES CXX_STANDARD 20)
