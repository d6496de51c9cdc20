// Shared by the fuzz targets: a property check that stops the run with the
// failed condition, and a stand-in for the double-byte character stepping of
// code page 932, so the portable rules meet lead and trail bytes natively.
#pragma once
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                              \
    do {                                                                              \
        if (!(cond)) {                                                                \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                             \
        }                                                                             \
    } while (0)

