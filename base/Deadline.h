// "Time left" before a deadline on the system's millisecond tick, safe across
// the tick's wrap. A time left of 0 means the deadline is reached: no wait is
// ever given 0, which some waits take for "without end".
#pragma once
#include <algorithm>
#include <cstdint>

// The system's millisecond tick.
uint32_t TickNow();
// The system time now, in 100 ns steps (as process creation times are).
uint64_t SystemTimeNow();
// Milliseconds since this process was created (by the shell, say), as far
// as the system tells: 0 when it cannot.
uint32_t ProcessAge();

// The milliseconds from one system time to a later one, both in the
// system's 100 ns steps: the one rule of a process's age. A clock set back
// between them gives 0; more than the tick can count, its most.
inline uint32_t MillisecondsBetween(uint64_t from, uint64_t to)
{
    if (to <= from) return 0;
    const uint64_t ms = (to - from) / 10000;
    return ms < 0xFFFFFFFFu ? static_cast<uint32_t>(ms) : 0xFFFFFFFFu;
}

class TDeadline {
public:
    // ms from now.
    explicit TDeadline(uint32_t ms) : Begun(TickNow()), Ms(ms) {}
    // No end; Gone() still counts from now.
    static TDeadline Never() { return TDeadline(NoEnd); }
    // ms from the creation of this process: what its start-up took already
    // counts. An age of ms or more can only come from a clock set forward
    // meanwhile, and counts as none. Gone() counts from now.
    static TDeadline SinceProcessStart(uint32_t ms)
    {
        const uint32_t age = ProcessAge();
        return TDeadline(age < ms ? ms - age : ms);
    }

    // Each call is one reading of the tick: a wait takes its time from one
    // call, and 0 from it means the deadline is reached.
    uint32_t Left() const
    {
        if (Ms == NoEnd) return NoEnd;
        const uint32_t gone = TickNow() - Begun;
        return gone < Ms ? Ms - gone : 0;
    }
    bool Reached() const { return Left() == 0; }
    uint32_t Gone() const { return TickNow() - Begun; }
    // What is left of this one, at most ms.
    uint32_t LeftAtMost(uint32_t ms) const { return std::min(Left(), ms); }
    // The sooner of this one and ms from now.
    TDeadline Sooner(uint32_t ms) const
    {
        TDeadline d(ms);
        return Left() < ms ? *this : d;
    }

private:
    static const uint32_t NoEnd = 0xFFFFFFFF;
    uint32_t Begun;
    uint32_t Ms;
};
