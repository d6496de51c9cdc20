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

// Lead bytes of Shift-JIS; like CharNextA, a lead byte before the terminator
// stands alone, and any other byte after a lead byte is its trail byte.
inline bool IsShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

inline const char* ShiftJisCharNext(const char* p)
{
    if (!*p) return p;
    if (IsShiftJisLead(static_cast<unsigned char>(*p)) && p[1]) return p + 2;
    return p + 1;
}
