/*
 * Supplies the two readings TDeadline counts with: a tick that wraps, and the process's age taken
 * from the wall clock.
 */
#include <windows.h>

#include "Deadline.h"

uint32_t TickNow() { return GetTickCount(); }

uint32_t ProcessAge()
{
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    const uint64_t from = ticks(created), to = ticks(now);
    // 100 ns steps; a clock set back meanwhile counts as no age.
    if (to <= from) return 0;
    const uint64_t ms = (to - from) / 10000;
    // An age past 32 bits, about 49.7 days, stays at the maximum instead of wrapping to a small
    // one.
    return ms < 0xFFFFFFFFu ? static_cast<uint32_t>(ms) : 0xFFFFFFFFu;
}
