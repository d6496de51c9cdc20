#include <windows.h>

#include "Deadline.h"

uint32_t TickNow() { return GetTickCount(); }
