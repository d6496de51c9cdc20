// Trace lines to OutputDebugStringA, each beginning "tamblo: ".
#include <windows.h>

#include <cstdio>

#include "Trace.h"

std::string Printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '\\') { out += static_cast<char>(c); continue; }
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
    }
    return out;
}

void Trace(const std::string& line) { OutputDebugStringA(("tamblo: " + line + "\n").c_str()); }
