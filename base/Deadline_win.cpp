#include <windows.h>

#include "Deadline.h"

uint32_t TickNow() { return GetTickCount(); }

static uint64_t Ticks(const FILETIME& t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

uint64_t SystemTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return Ticks(now);
}

uint32_t ProcessAge()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    return MillisecondsBetween(Ticks(created), SystemTimeNow());
}
