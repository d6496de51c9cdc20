// Stepping through text in the system's ANSI code page.
#include <windows.h>

#include "Text.h"

const char* AnsiCharNext(const char* p) { return CharNextA(p); }
