// Byte strings as they may stand in a test's name: printable ASCII as it is,
// every other byte (control codes, DEL, the high half) as \xNN, so that a
// table case with such bytes neither garbles a terminal nor breaks a name.
#pragma once

#include <string>

inline std::string Escaped(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}
