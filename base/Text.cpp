// Byte-string helpers shared by every module.
#include "Text.h"

const char* SingleByteCharNext(const char* p) { return *p ? p + 1 : p; }

// Trimming removes these: space and the control characters.
static bool IsTrimmedChar(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string Trim(const std::string& s)
{
    // Text made only of trimmed characters moves b up to e, and the result is empty.
    std::string::size_type b = 0, e = s.size();
    while (b < e && IsTrimmedChar(s[b])) ++b;
    while (e > b && IsTrimmedChar(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string TrimRight(const std::string& s)
{
    std::string::size_type e = s.size();
    while (e > 0 && IsTrimmedChar(s[e - 1])) --e;
    return s.substr(0, e);
}

std::string UpperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool SameTextAscii(const std::string& a, const std::string& b)
{
    return UpperAscii(a) == UpperAscii(b);
}

bool StartsWithAscii(const std::string& s, const std::string& prefix)
{
    // The length test comes first, so a shorter s never matches; an empty prefix matches every s.
    return s.size() >= prefix.size() && SameTextAscii(s.substr(0, prefix.size()), prefix);
}

// Walks the text character by character; std::string may hold NUL bytes, and
// every NUL counts as one character of its own.
template <typename F>
static void ForEachChar(const std::string& s, TCharNext next, F f)
{
    const char* p = s.c_str();
    const char* end = p + s.size();
    while (p < end) {
        // A NUL is stepped over here, because next stays put on it and the walk would stop
        // advancing.
        const char* n = *p ? next(p) : p + 1;
        // A step that stays put or passes the end, as a lone lead byte at the end may cause,
        // becomes one byte, so the loop ends and f gets no range outside s.
        if (n <= p || n > end) n = p + 1;
        f(static_cast<std::string::size_type>(p - s.c_str()), static_cast<std::string::size_type>(n - p));
        p = n;
    }
}

std::string::size_type LastPathDelimiter(const std::string& s, TCharNext next)
{
    return LastOfChars(s, "\\:", next);
}

std::string ExtractFilePath(const std::string& s, TCharNext next)
{
    std::string::size_type at = LastPathDelimiter(s, next);
    // The delimiter is kept: "C:\a\b.txt" has its last one at 4 and gives "C:\a\", and "C:x" gives
    // "C:".
    return at == std::string::npos ? std::string() : s.substr(0, at + 1);
}

bool EndsWithBackslash(const std::string& s, TCharNext next)
{
    bool last = false;
    ForEachChar(s, next, [&](std::string::size_type at, std::string::size_type len) {
        // Each character overwrites the answer, so the final one decides; empty text leaves it
        // false.
        last = len == 1 && s[at] == '\\';
    });
    return last;
}

std::string::size_type LastOfChars(const std::string& s, const char* chars, TCharNext next)
{
    std::string::size_type last = std::string::npos;
    ForEachChar(s, next, [&](std::string::size_type at, std::string::size_type len) {
        // The length test rejects a two-byte character whose bytes happen to include a backslash's
        // code.
        for (const char* c = chars; *c; ++c)
            if (len == 1 && s[at] == *c) last = at;
    });
    return last;
}
