# The one version of tamblo: project(... VERSION) in CMakeLists.txt, or
# TAMBLO_VERSION (a cache entry or the environment) for a test build. It goes
# into a header for the version resources, into the manifest and into
# version.txt in the dist folder, where the package script reads it.
if(NOT TAMBLO_VERSION AND DEFINED ENV{TAMBLO_VERSION})
    set(TAMBLO_VERSION $ENV{TAMBLO_VERSION})
endif()
if(NOT TAMBLO_VERSION)
    set(TAMBLO_VERSION ${PROJECT_VERSION})
endif()
# Three numbers, as Windows Installer compares them: 255.255.65535 at most.
if(NOT TAMBLO_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$"
   OR CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
    message(FATAL_ERROR "version ${TAMBLO_VERSION}: give three numbers, at most 255.255.65535")
endif()
set(TAMBLO_VERSION_MAJOR ${CMAKE_MATCH_1})
set(TAMBLO_VERSION_MINOR ${CMAKE_MATCH_2})
set(TAMBLO_VERSION_PATCH ${CMAKE_MATCH_3})
set(TAMBLO_VERSION_FILE ${TAMBLO_VERSION}.0)

# The names of the version resources: tamblo's, or a vendor's for its
# package's build (scripts/package), as the text of a resource string (the
# characters beyond ASCII as octal escapes of code page 1252).
set(TAMBLO_BRAND_COMPANY "tamblo developers" CACHE STRING "CompanyName of the version resources")
set(TAMBLO_BRAND_PRODUCT "tamblo" CACHE STRING "ProductName of the version resources")
set(VERSION_DIR ${CMAKE_BINARY_DIR}/version)
file(CONFIGURE OUTPUT ${VERSION_DIR}/tamblo_version.h CONTENT
"// Made by cmake/version.cmake from the project's version.
#define TAMBLO_VERSION_NUMBERS ${TAMBLO_VERSION_MAJOR},${TAMBLO_VERSION_MINOR},${TAMBLO_VERSION_PATCH},0
#define TAMBLO_VERSION_TEXT \"${TAMBLO_VERSION_FILE}\"
#define TAMBLO_COMPANY_NAME \"${TAMBLO_BRAND_COMPANY}\"
#define TAMBLO_PRODUCT_NAME \"${TAMBLO_BRAND_PRODUCT}\"
")
configure_file(${PROJECT_SOURCE_DIR}/driver/tamblo.manifest.in ${VERSION_DIR}/tamblo.manifest @ONLY)
file(CONFIGURE OUTPUT ${DIST_DIR}/version.txt CONTENT "${TAMBLO_VERSION}\n")
