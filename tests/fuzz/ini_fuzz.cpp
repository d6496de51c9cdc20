// Fuzz target: reading a value out of settings-file text. The input is the
// section name, a line break, the key, a line break and the file's text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "base/IniFile.h"

namespace {
// Found values are trimmed, so a default with a blank at its start is never one.
const std::string Missing = " missing";

bool IsTrimmed(const std::string& s)
{
    return s.empty() || (static_cast<unsigned char>(s.front()) > 32 && static_cast<unsigned char>(s.back()) > 32);
}

// A name that a line of its own would give back unchanged.
bool FitsOnALine(const std::string& s) { return IsTrimmed(s) && s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

std::string Read(const std::string& text, const std::string& section, const std::string& key)
{
    return IniReadString(text, section, key, Missing, SameTextAscii);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t a = input.find('\n');
    size_t b = a == std::string::npos ? a : input.find('\n', a + 1);
    std::string section = input.substr(0, a);
    std::string key = a == std::string::npos ? "" : input.substr(a + 1, b - a - 1);
    std::string text = b == std::string::npos ? "" : input.substr(b + 1);

    std::string value = Read(text, section, key);
    if (value != Missing) {
        FUZZ_CHECK(IsTrimmed(value));
        FUZZ_CHECK(value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        FUZZ_CHECK(text.substr(0, text.find('\0')).find(value) != std::string::npos);
    }

    if (!FitsOnALine(section)) return 0;
    std::string header = "\n[" + section + "]\n";
    bool hasNul = text.find('\0') != std::string::npos;
    // Nothing after a NUL counts.
    if (hasNul) FUZZ_CHECK(Read(text + header + key + "=v", section, key) == value);
    if (hasNul) return 0;
    // A later section of the same name hides every earlier one.
    FUZZ_CHECK(Read(text + header, section, key) == Missing);
    if (FitsOnALine(key) && key.find('=') == std::string::npos && (key.empty() || key[0] != ';'))
        FUZZ_CHECK(Read(text + header + key + "=v", section, key) == "v");
    return 0;
}
