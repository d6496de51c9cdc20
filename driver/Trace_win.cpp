// Trace lines to OutputDebugStringA, each beginning "tamblo: ".
#include <windows.h>


#include "Trace.h"

// The backslash is escaped too, as \x5C, so that a \xNN in the output stands for exactly one input
// byte; a line feed becomes \x0A.
std::string Printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '\\') { out += static_cast<char>(c); continue; }
        const char* hex = "0123456789ABCDEF";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

void Trace(const std::string& line) { OutputDebugStringA(("tamblo: " + line + "\n").c_str()); }
