#include <windows.h>

#include "Deadline.h"

uint32_t TickNow() { return GetTickCount(); }

uint32_t ProcessAge()
{
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    return MillisecondsBetween(ticks(created), ticks(now));
}
