// Fuzz target: the text-to-integer conversion against a reference written
// apart from it, with 64-bit accumulation and explicit range checks; any
// difference in the success flag or the value is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "options/MyGetOpts.h"

namespace {
int DigitValue(char c, int base)
{
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d;
}

bool ReferenceParse(const std::string& s, int32_t& out)
{
    size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    int64_t sign = 1;
    if (s[i] == '-' || s[i] == '+') {
        sign = s[i] == '-' ? -1 : 1;
        ++i;
    }
    int base = 10;
    if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    } else if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        i += 1;
    }
    if (i == s.size()) return false;

    int64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        int d = DigitValue(s[i], base);
        if (d < 0) return false;
        magnitude = magnitude * base + d;
        if (magnitude > 0xFFFFFFFFll) return false;  // past 32 bits in either base
    }
    if (base == 16) {
        // The 32-bit pattern as two's complement, then the sign in 32-bit arithmetic.
        int64_t pattern = magnitude >= 0x80000000ll ? magnitude - 0x100000000ll : magnitude;
        int64_t signedValue = sign * pattern;
        if (signedValue > INT32_MAX) signedValue -= 0x100000000ll;
        out = static_cast<int32_t>(signedValue);
        return true;
    }
    int64_t v = sign * magnitude;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    int32_t expected = 0, got = 0;
    bool expectedOk = ReferenceParse(text, expected);
    bool gotOk = TryParseInt(text, got);
    if (gotOk != expectedOk || (gotOk && got != expected)) {
        std::fprintf(stderr, "TryParseInt(\"%s\"): %d %d, reference %d %d\n", text.c_str(), gotOk, got, expectedOk,
                     expected);
        std::abort();
    }
    return 0;
}
