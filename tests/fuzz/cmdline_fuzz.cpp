// Fuzz target: cutting a command line into parameters, the option table built
// from them and its look-ups, and the newline escapes of option values; once
// with single-byte characters and once with Shift-JIS double-byte ones.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "tests/DoubleByte.h"
#include "options/MyGetOpts.h"

namespace {
bool IsParamSeparator(char c) { return c != 0 && static_cast<unsigned char>(c) <= 32; }

// True when some character of s, as next steps through it, is a lone '"'.
bool HasQuoteChar(const std::string& s, TCharNext next)
{
    for (const char* p = s.c_str(); *p; p = next(p))
        if (*p == '"' && next(p) == p + 1) return true;
    return false;
}

bool EndsWithLoneLead(const char* line, TCharNext next)
{
    const char* last = nullptr;
    for (const char* p = line; *p; p = next(p)) last = p;
    return last && next(last) == last + 1 && IsDoubleByteLead(static_cast<unsigned char>(*last));
}

std::vector<std::string> CutByReadParam(const char* line, TCharNext next)
{
    const char* end = line + std::strlen(line);
    const char* p = line;
    std::vector<std::string> params;
    for (;;) {
        const char* before = p;
        std::string param = ReadParam(p, next);
        FUZZ_CHECK(p <= end);
        FUZZ_CHECK(p > before || *p == 0);  // a parameter read always moves on, unless at the end
        FUZZ_CHECK(*p == 0 || IsParamSeparator(*p)); // it ends on a blank or on the terminator
        if (!params.empty() && param.empty()) return params;
        params.push_back(param);
        FUZZ_CHECK(params.size() <= static_cast<size_t>(end - line) + 1);
    }
}

void CheckOptionTable(const std::vector<std::string>& params)
{
    std::vector<std::string> list;
    for (size_t i = 1; i < params.size(); ++i) {
        const std::string& param = params[i];
        std::string entry = NormaliseOption(param);
        // Only the leading "/", "-" run and "&" go, and as many of them as the rule allows.
        FUZZ_CHECK(entry.size() <= param.size());
        std::string cut = param.substr(0, param.size() - entry.size());
        FUZZ_CHECK(param.compare(cut.size(), std::string::npos, entry) == 0);
        size_t at = 0;
        if (at < cut.size() && cut[at] == '/') ++at;
        while (at < cut.size() && cut[at] == '-') ++at;
        if (at < cut.size() && cut[at] == '&') ++at;
        FUZZ_CHECK(at == cut.size());
        if (!entry.empty() && (cut.empty() || cut.back() != '&')) {
            FUZZ_CHECK(entry[0] != '-' && entry[0] != '&');
            if (cut.empty()) FUZZ_CHECK(entry[0] != '/');
        }
        list.push_back(entry);
    }

    // Each look-up walks the whole table, so only the first entries are looked up.
    const size_t lookups = list.size() < 24 ? list.size() : 24;
    std::vector<std::string> names;
    for (const std::string& entry : list) names.push_back(entry.substr(0, entry.find('=')));
    for (size_t i = 0; i < lookups; ++i) {
        FUZZ_CHECK(HasOptionIn(list, list[i], SameTextAscii));
        if (names[i].size() == list[i].size()) continue;  // no '='
        // The first entry with this name gives the value, even an empty one.
        size_t first = 0;
        while (names[first].size() == list[first].size() || !SameTextAscii(names[first], names[i])) ++first;
        std::string expected = list[first].substr(names[first].size() + 1);
        FUZZ_CHECK(FindOptionValue(list, names[i], SameTextAscii) == expected);
    }
}

void CheckNewlines(const std::string& in, TCharNext next)
{
    std::vector<bool> starts(in.size() + 1, false);
    for (const char* p = in.c_str(), *end = p + in.size(); p < end; p = *p ? next(p) : p + 1)
        starts[p - in.c_str()] = true;

    std::string out = ExpandNewlines(in, next);
    FUZZ_CHECK(out.size() == in.size());  // every pair turns into a pair
    for (size_t i = 0; i < in.size();) {
        bool pair = i + 1 < in.size() && in[i] == '\\' && in[i + 1] == 'n';
        if (pair && starts[i]) {
            FUZZ_CHECK(out[i] == '\r' && out[i + 1] == '\n');
            i += 2;
        } else {
            FUZZ_CHECK(out[i] == in[i]);  // a trail-byte backslash never starts a match
            ++i;
        }
    }
}

void CheckLine(const std::string& bytes, TCharNext next)
{
    const char* line = bytes.c_str();  // a command line ends at its first NUL
    std::vector<std::string> params = CutCommandLine(line, next);
    FUZZ_CHECK(!params.empty());
    FUZZ_CHECK(params == CutByReadParam(line, next));

    size_t total = 0;
    for (size_t i = 0; i < params.size(); ++i) {
        FUZZ_CHECK(i == 0 || !params[i].empty());  // only the program name may be empty
        FUZZ_CHECK(!HasQuoteChar(params[i], next));
        total += params[i].size();
    }
    FUZZ_CHECK(total <= std::strlen(line));

    // Quoting every parameter again gives a command line that cuts the same.
    if (!(next == DoubleByteCharNext && EndsWithLoneLead(line, next))) {
        std::string again = "x";
        for (size_t i = 1; i < params.size(); ++i) again += " \"" + params[i] + "\"";
        std::vector<std::string> expected = params;
        expected[0] = "x";
        FUZZ_CHECK(CutCommandLine(again.c_str(), next) == expected);
    }

    CheckOptionTable(params);
    CheckNewlines(bytes, next);
    for (const std::string& param : params) CheckNewlines(param, next);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckLine(bytes, SingleByteCharNext);
    CheckLine(bytes, DoubleByteCharNext);
    return 0;
}
