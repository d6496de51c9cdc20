// The Windows side of the byte-string helpers: the system's ANSI code page.
#pragma once
#include <string>

#include "Text.h"

// CharNextA: steps over double-byte characters of the ANSI code page.
const char* AnsiCharNext(const char* p);
// The system's upper case of every character of the ANSI code page.
std::string UpperAnsi(std::string text);
