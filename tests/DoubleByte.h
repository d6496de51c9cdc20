// A stand-in for a double-byte code page in the portable tests: bytes
// 0x81-0x9F and 0xE0-0xFC lead a two-byte character (as in code page 932),
// unless a NUL follows.
#pragma once

inline bool IsDoubleByteLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

inline const char* DoubleByteCharNext(const char* p)
{
    if (!*p) return p;
    return IsDoubleByteLead(static_cast<unsigned char>(*p)) && p[1] ? p + 2 : p + 1;
}
