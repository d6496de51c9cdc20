// The start lock over named mutexes, and the start mark over a named event
// whose handle the started phone holds.
#include <windows.h>

#include "PhoneStart_win.h"
#include "tools/CommonTools_win.h"
#include "trace/Trace.h"
#include "base/Bounds.h"

namespace {
std::string MarkName(const std::string& channel) { return "Local\\tamblo-phone-started-" + channel; }

// "WHAT after N ms", N the time gone since.
void TraceAfter(const char* what, const TDeadline& since)
{
    Trace(what + (" after " + std::to_string(since.Gone()) + " ms"));
}

// A phone started for the channel runs, and the channel has no window yet.
bool PhoneStarting(const std::string& channel)
{
    const THandle mark(OpenEventA(SYNCHRONIZE, FALSE, MarkName(channel).c_str()));
    return mark.IsOpen() && !WindowThere(channel);
}
}  // namespace

bool WindowThere(const std::string& channel) { return FindWindowA(nullptr, channel.c_str()) != nullptr; }

TStartMark::TStartMark(const std::string& channel) : Mark(CreateEventA(nullptr, TRUE, FALSE, MarkName(channel).c_str()))
{
}

void TStartMark::HandTo(void* process)
{
    HANDLE inPhone = nullptr;
    if (Mark.IsOpen() && process)
        DuplicateHandle(GetCurrentProcess(), Mark.Get(), process, &inPhone, 0, FALSE, DUPLICATE_SAME_ACCESS);
    Mark.Reset();
}

uint32_t StartMarkedPhone(const std::string& channel, const std::string& path, const std::string& params,
                          THandle& phone)
{
    TStartMark mark(channel);
    void* process = nullptr;
    const uint32_t pid = RunProcess(path, params, "", false, nullptr, &process);
    phone.Reset(process);
    mark.HandTo(phone.Get());
    return pid;
}

bool WaitWhilePhoneStarts(const std::string& channel, const TDeadline& bound)
{
    if (!PhoneStarting(channel)) return false;
    const TDeadline waited = TDeadline::Never();
    Trace("phone starting, no window yet: waiting for it");
    while (PhoneStarting(channel)) {
        if (bound.Reached()) {
            TraceAfter("phone still starting", waited);
            return true;
        }
        Sleep(bound.LeftAtMost(WindowPollDelay));
    }
    TraceAfter("phone start over", waited);
    return false;
}

bool WaitForPhoneWindow(const std::string& channel, void* process, const TDeadline& bound)
{
    for (;;) {
        if (WindowThere(channel)) return true;
        if (bound.Reached()) return false;
        const DWORD wait = bound.LeftAtMost(WindowPollDelay);
        if (process) {
            if (WaitForSingleObject(process, wait) == WAIT_OBJECT_0) return WindowThere(channel);
        } else {
            Sleep(wait);
        }
    }
}

TStartTurn TStartLock::Take(const std::string& channel, const TDeadline& bound)
{
    for (const char* name : {"Local\\tamblo-phone-start-", "Local\\tamblo-phone-start-2-"}) {
        const TDeadline waited = TDeadline::Never();
        if (bound.Reached()) break;
        const TNamedMutex::TResult r = Mutex.Take(name + channel, bound.LeftAtMost(StartLockWait));
        if (r == TNamedMutex::NotMade)
            Trace("no start lock, error " + std::to_string(Mutex.Error()));
        else
            TraceAfter(r == TNamedMutex::Taken ? "start lock taken" : "start lock still held", waited);
        WaitWhilePhoneStarts(channel, bound);
        if (WindowThere(channel)) return TStartTurn::WindowCame;
        if (Mutex.Owned()) break;
    }
    return TStartTurn::Start;
}
