// Portable command-line rules: parameter cutting, option normalisation and
// look-up, newline escapes and integer conversion.
#include "MyGetOpts.h"

// Blanks and control characters separate parameters; NUL ends the line.
static bool IsParamSeparator(char c) { return c != 0 && static_cast<unsigned char>(c) <= 32; }

// Leaves p behind the parameter, so repeated calls walk the line. An empty result means that the
// line is used up, which is what the callers' loops stop at.
std::string ReadParam(const char*& p, TCharNext next)
{
    for (;;) {
        while (IsParamSeparator(*p)) p = next(p);
        // An empty pair of quotes before a parameter is stepped over, since returning it as an
        // empty parameter would look like the end of the line.
        if (p[0] == '"' && p[1] == '"') { p += 2; continue; }
        break;
    }
    std::string param;
    bool quoted = false;
    // Quotes are dropped and only switch whether blanks separate: a"b c"d gives ab cd. An unclosed
    // quote runs to the end of the line.
    while (*p && (quoted || !IsParamSeparator(*p))) {
        const char* n = next(p);
        if (*p == '"') quoted = !quoted;
        else param.append(p, n);
        p = n;
    }
    return param;
}

std::vector<std::string> CutCommandLine(const char* line, TCharNext next)
{
    std::vector<std::string> params;
    const char* p = line ? line : "";
    // Kept even when empty, so that the later parameters hold their index.
    params.push_back(ReadParam(p, next));
    for (;;) {
        std::string param = ReadParam(p, next);
        if (param.empty()) break;
        params.push_back(param);
    }
    return params;
}

std::string ParamAt(const std::vector<std::string>& params, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < params.size() ? params[index] : std::string();
}

std::string NormaliseOption(const std::string& param)
{
    std::string::size_type at = 0;
    // The order is fixed: one '/', any run of '-', then one '&'. So "/--x" gives "x", but "-/x"
    // gives "/x".
    if (at < param.size() && param[at] == '/') ++at;
    while (at < param.size() && param[at] == '-') ++at;
    if (at < param.size() && param[at] == '&') ++at;
    return param.substr(at);
}

bool HasOptionIn(const std::vector<std::string>& list, const std::string& name, TSameText same)
{
    for (const std::string& entry : list)
        if (same(entry, name)) return true;
    return false;
}

std::string FindOptionValue(const std::vector<std::string>& list, const std::string& name, TSameText same)
{
    // The first match wins and is cut at its first '=': "a=b=c" gives "b=c" for a. A missing
    // option and an empty value both come back empty.
    for (const std::string& entry : list) {
        std::string::size_type eq = entry.find('=');
        if (eq != std::string::npos && same(entry.substr(0, eq), name)) return entry.substr(eq + 1);
    }
    return std::string();
}

std::string ExpandNewlines(const std::string& s, TCharNext next)
{
    std::string out;
    const char* p = s.c_str();
    const char* end = p + s.size();
    while (p < end) {
        // Stepping by whole characters keeps a double-byte character's second byte from being read
        // as a backslash. A NUL inside the text is stepped by hand, as next may not move past it.
        const char* n = *p ? next(p) : p + 1;
        if (n - p == 1 && *p == '\\' && n < end && *n == 'n') {
            out += "\r\n";
            p = n + 1;
            continue;
        }
        out.append(p, n);
        p = n;
    }
    return out;
}

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// On false, value is left as it was.
bool TryParseInt(const std::string& text, int32_t& value)
{
    std::string::size_type i = 0, n = text.size();
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) { hex = true; i += 1; }
    else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) { hex = true; i += 2; }
    if (i >= n) return false;

    uint32_t acc = 0;
    for (; i < n; ++i) {
        if (hex) {
            int d = HexDigit(text[i]);
            // A further shift would push bits out at the top; leading zeros cost nothing.
            if (d < 0 || acc > 0x0FFFFFFFu) return false;
            acc = acc << 4 | static_cast<uint32_t>(d);
        } else {
            if (text[i] < '0' || text[i] > '9') return false;
            uint32_t d = static_cast<uint32_t>(text[i] - '0');
            uint32_t limit = negative ? 2147483648u : 2147483647u;
            // Tested before multiplying, so acc cannot wrap: 2147483648 fails, while -2147483648
            // passes.
            if (acc > (limit - d) / 10) return false;
            acc = acc * 10 + d;
        }
    }
    // Two's complement in 32 bits: a '-' negates the pattern, wrapping.
    uint32_t bits = negative ? 0u - acc : acc;
    // Hexadecimal fills all 32 bits, so $FFFFFFFF gives -1.
    value = static_cast<int32_t>(bits);
    return true;
}
