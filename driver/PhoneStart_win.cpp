// The start lock over named mutexes, the start mark over a named event
// whose handle the started phone holds, and the look at the phone's
// processes that have no channel window yet.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "PhoneStart_win.h"
#include "UrlCommands.h"
#include "tools/CommonTools_win.h"
#include "trace/Trace.h"
#include "base/Bounds.h"

namespace {
// The mark's own name, and a second one for when another program has put an
// object of another kind under the first.
const char* const MarkPrefixes[] = {"Local\\tamblo-phone-started-", "Local\\tamblo-phone-started-2-"};

// "WHAT after N ms", N the time gone since.
void TraceAfter(const char* what, const TDeadline& since)
{
    Trace(what + (" after " + std::to_string(since.Gone()) + " ms"));
}

bool Marked(const std::string& channel)
{
    for (const char* prefix : MarkPrefixes)
        if (THandle(OpenEventA(SYNCHRONIZE, FALSE, (prefix + channel).c_str())).IsOpen()) return true;
    return false;
}

// A top-level window titled with a channel name: the base title, alone or
// with "_n".
bool IsChannelWindow(HWND window)
{
    char title[80] = {};
    const int n = GetWindowTextA(window, title, sizeof title);
    const size_t base = std::strlen(ChannelBaseTitle);
    if (n < static_cast<int>(base) || CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, title, static_cast<int>(base),
                                                     ChannelBaseTitle, static_cast<int>(base)) != CSTR_EQUAL)
        return false;
    if (n == static_cast<int>(base)) return true;
    if (title[base] != '_' || n == static_cast<int>(base) + 1) return false;
    return std::all_of(title + base + 1, title + n, [](char c) { return c >= '0' && c <= '9'; });
}

struct TWindowless {
    std::vector<uint32_t> Pids;  // left: those with no channel window found
};

BOOL CALLBACK LeaveOutOwner(HWND window, LPARAM param)
{
    std::vector<uint32_t>& pids = reinterpret_cast<TWindowless*>(param)->Pids;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    auto at = std::find(pids.begin(), pids.end(), pid);
    if (at != pids.end() && IsChannelWindow(window)) pids.erase(at);
    return !pids.empty();
}

// The id of a process of the phone program that has no channel window (a
// phone that is starting, whoever started it: the user, the logon, a
// restart), or 0. A phone that serves another channel has its window and
// does not count.
uint32_t PhoneWithoutWindow(const std::string& phonePath)
{
    if (phonePath.empty()) return 0;
    TWindowless w{ProcessesOf(phonePath)};
    if (w.Pids.empty()) return 0;
    EnumWindows(LeaveOutOwner, reinterpret_cast<LPARAM>(&w));
    return w.Pids.empty() ? 0 : w.Pids.front();
}

// A phone started for the channel runs, or a phone process without a
// channel window, and the channel has no window yet. windowless: that
// process's id, when it is one (0 else).
bool PhoneStarting(const std::string& channel, const std::string& phonePath, uint32_t& windowless)
{
    windowless = 0;
    if (WindowThere(channel)) return false;
    if (Marked(channel)) return true;
    windowless = PhoneWithoutWindow(phonePath);
    return windowless != 0;
}
}  // namespace

bool WindowThere(const std::string& channel) { return FindWindowA(nullptr, channel.c_str()) != nullptr; }

TStartMark::TStartMark(const std::string& channel)
{
    for (const char* prefix : MarkPrefixes) {
        Mark.Reset(CreateEventA(nullptr, TRUE, FALSE, (prefix + channel).c_str()));
        if (Mark.IsOpen()) break;
    }
}

void TStartMark::HandTo(void* process)
{
    HANDLE inPhone = nullptr;
    if (Mark.IsOpen() && process)
        DuplicateHandle(GetCurrentProcess(), Mark.Get(), process, &inPhone, 0, FALSE, DUPLICATE_SAME_ACCESS);
    Mark.Reset();
}

uint32_t StartMarkedPhone(const std::string& channel, const std::string& path, const std::string& params,
                          THandle& phone, uint32_t* startError)
{
    TStartMark mark(channel);
    void* process = nullptr;
    const uint32_t pid = RunProcess(path, params, "", false, nullptr, &process, startError);
    phone.Reset(process);
    mark.HandTo(phone.Get());
    return pid;
}

bool WaitWhilePhoneStarts(const std::string& channel, const std::string& phonePath, const TDeadline& bound)
{
    uint32_t windowless = 0;
    if (!PhoneStarting(channel, phonePath, windowless)) return false;
    const TDeadline waited = TDeadline::Never();
    Trace("phone starting, no window yet: waiting for it");
    while (PhoneStarting(channel, phonePath, windowless)) {
        const uint32_t wait = bound.LeftAtMost(WindowPollDelay);
        if (wait == 0) {
            TraceAfter("phone still starting", waited);
            return true;
        }
        // A phone process that is ending (closed a moment ago) is seen gone
        // at once, not at the next look.
        const THandle process(windowless ? OpenProcess(SYNCHRONIZE, FALSE, windowless) : nullptr);
        if (process.IsOpen()) WaitForSingleObject(process.Get(), wait);
        else Sleep(wait);
    }
    TraceAfter("phone start over", waited);
    return false;
}

bool WaitForPhoneWindow(const std::string& channel, void* process, const TDeadline& bound)
{
    for (;;) {
        if (WindowThere(channel)) return true;
        const uint32_t wait = bound.LeftAtMost(WindowPollDelay);
        if (wait == 0) return false;
        if (process) {
            if (WaitForSingleObject(process, wait) == WAIT_OBJECT_0) return WindowThere(channel);
        } else {
            Sleep(wait);
        }
    }
}

TStartTurn TStartLock::Take(const std::string& channel, const std::string& phonePath, const TDeadline& bound)
{
    for (const char* name : {"Local\\tamblo-phone-start-", "Local\\tamblo-phone-start-2-"}) {
        const TDeadline waited = TDeadline::Never();
        const uint32_t wait = bound.LeftAtMost(StartLockWait);
        if (wait == 0) break;
        const TNamedMutex::TResult r = Mutex.Take(name + channel, wait);
        if (r == TNamedMutex::NotMade)
            Trace("no start lock, error " + std::to_string(Mutex.Error()));
        else
            TraceAfter(r == TNamedMutex::Taken ? "start lock taken" : "start lock still held", waited);
        WaitWhilePhoneStarts(channel, phonePath, bound);
        if (WindowThere(channel)) return TStartTurn::WindowCame;
        if (Mutex.Owned()) break;
    }
    return TStartTurn::Start;
}
