// Stepping through text in the system's ANSI code page.
#include <windows.h>

#include "Text_win.h"

const char* AnsiCharNext(const char* p) { return CharNextA(p); }

std::string UpperAnsi(std::string text)
{
    if (!text.empty()) CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}
