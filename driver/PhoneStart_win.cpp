// The start lock over named mutexes, the start mark over a named event
// whose handle the started phone holds, the start record over a small named
// memory that the started phone holds, and the wait while a process of the
// phone's program can be the channel's phone loading.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "PhoneStart.h"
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

// The channel's start mark is there and not set: a phone started for it
// has not had its window yet.
bool ChannelStarting(const std::string& channel)
{
    for (const char* prefix : MarkPrefixes) {
        const THandle mark(OpenEventA(SYNCHRONIZE, FALSE, (prefix + channel).c_str()));
        if (mark.IsOpen() && WaitForSingleObject(mark.Get(), 0) == WAIT_TIMEOUT) return true;
    }
    return false;
}

// The start record of a phone that tamblo started: the channel it was
// started for, in a named memory of its own that the phone's process holds,
// so that it lasts as long as that process, under a name of its id.
const char* const RecordPrefix = "Local\\tamblo-started-phone-";
const size_t RecordSize = 128;

void HandStartRecord(const std::string& channel, uint32_t pid, HANDLE process)
{
    const std::string name = RecordPrefix + std::to_string(pid);
    THandle record(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, RecordSize, name.c_str()));
    // A name there before the phone was started is not this phone's.
    if (!record.IsOpen() || GetLastError() == ERROR_ALREADY_EXISTS) return;
    void* view = MapViewOfFile(record.Get(), FILE_MAP_WRITE, 0, 0, RecordSize);
    if (!view) return;
    std::memcpy(view, channel.data(), std::min(channel.size(), RecordSize - 1));
    UnmapViewOfFile(view);
    HANDLE inPhone = nullptr;
    DuplicateHandle(GetCurrentProcess(), record.Get(), process, &inPhone, 0, FALSE, DUPLICATE_SAME_ACCESS);
}

TStartedBy StartedByOf(uint32_t pid, const std::string& channel)
{
    const THandle record(OpenFileMappingA(FILE_MAP_READ, FALSE, (RecordPrefix + std::to_string(pid)).c_str()));
    if (!record.IsOpen()) return TStartedBy::NotTamblo;
    const char* view = static_cast<const char*>(MapViewOfFile(record.Get(), FILE_MAP_READ, 0, 0, RecordSize));
    if (!view) return TStartedBy::NotTamblo;
    // The record holds the channel and a NUL within its size.
    const bool same = std::strncmp(view, channel.c_str(), RecordSize) == 0;
    UnmapViewOfFile(view);
    return same ? TStartedBy::TambloForThisChannel : TStartedBy::TambloForOtherChannel;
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

// Who started p. A process listed under p's parent id that was created
// after p is not its starter: it took over the id of one that has ended.
TStarter StarterOf(const TListedProcess& p, const TProcessList& list)
{
    for (const TListedProcess& q : list.OfProgram)
        if (q.Pid == p.ParentPid && q.Created <= p.Created) return TStarter::PhoneProgram;
    for (const TListedProcess& q : list.All)
        if (q.Pid == p.ParentPid && q.Created <= p.Created) return TStarter::Other;
    return TStarter::Ended;
}

// What the rule judges a process of the phone program by.
TPhoneProcess FactsOf(const TListedProcess& p, const TProcessList& list, const std::string& channel, uint64_t now,
                      uint64_t cutoff)
{
    TPhoneProcess f;
    f.Pid = p.Pid;
    f.AgeMs = MillisecondsBetween(p.Created, now);
    f.OtherSession = p.SessionId != list.OwnSession;
    f.Starter = StarterOf(p, list);
    f.StartedBy = StartedByOf(p.Pid, channel);
    f.RanBeforeCutoff = cutoff != 0 && p.Created < cutoff;
    return f;
}

// The processes this run named in its trace: each is named once.
std::vector<uint32_t> Named;
bool FirstNaming(uint32_t pid)
{
    if (std::find(Named.begin(), Named.end(), pid) != Named.end()) return false;
    Named.push_back(pid);
    return true;
}

// A phone can be loading for the channel, which has no window: its start
// mark says so, or a process of the phone program without a channel window
// (one that serves another channel has its window, and is no phone
// loading) counts by the rule; loading: that process's id, 0 when only the
// mark tells. Each process judged is named in the trace once, waited for or
// passed over, with why.
bool PhoneLoading(const std::string& channel, const std::string& phonePath, uint64_t cutoff, uint32_t& loading)
{
    loading = 0;
    if (WindowThere(channel)) {
        NoteStartOver(channel);
        return false;
    }
    const bool marked = ChannelStarting(channel);
    const TProcessList list = ListProcessesOf(phonePath);
    TWindowless w;
    for (const TListedProcess& p : list.OfProgram) w.Pids.push_back(p.Pid);
    if (!w.Pids.empty()) EnumWindows(LeaveOutOwner, reinterpret_cast<LPARAM>(&w));
    const uint64_t now = SystemTimeNow();
    for (const TListedProcess& p : list.OfProgram) {
        if (std::find(w.Pids.begin(), w.Pids.end(), p.Pid) == w.Pids.end()) continue;
        const TPhoneProcess facts = FactsOf(p, list, channel, now, cutoff);
        const TLoadingVerdict verdict = JudgePhoneProcess(facts, marked);
        const bool counts = verdict == TLoadingVerdict::Loading;
        if (FirstNaming(p.Pid)) {
            std::string line = counts ? "waiting for process " : "passed over process ";
            line.append(std::to_string(p.Pid)).append(" (age ").append(std::to_string(facts.AgeMs)).append(" ms, ");
            if (facts.StartedBy == TStartedBy::NotTamblo) line.append("not ");
            Trace(line.append("started by tamblo): ").append(VerdictReason(verdict)));
        }
        if (counts && loading == 0) loading = p.Pid;
    }
    if (marked && loading == 0 && FirstNaming(0))
        Trace("waiting for the start mark: a phone started for the channel has had no window yet");
    return marked || loading != 0;
}
}  // namespace

bool WindowThere(const std::string& channel) { return FindWindowA(nullptr, channel.c_str()) != nullptr; }

void NoteStartOver(const std::string& channel)
{
    for (const char* prefix : MarkPrefixes) {
        const THandle mark(OpenEventA(EVENT_MODIFY_STATE, FALSE, (prefix + channel).c_str()));
        if (mark.IsOpen()) SetEvent(mark.Get());
    }
}

TStartMark::TStartMark(const std::string& channel)
{
    for (const char* prefix : MarkPrefixes) {
        Mark.Reset(CreateEventA(nullptr, TRUE, FALSE, (prefix + channel).c_str()));
        if (!Mark.IsOpen()) continue;
        // A phone started earlier for the channel still holds it (closed to
        // the tray): this start is a new one.
        if (GetLastError() == ERROR_ALREADY_EXISTS) ResetEvent(Mark.Get());
        break;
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
    if (phone.IsOpen()) HandStartRecord(channel, pid, phone.Get());
    return pid;
}

bool WaitWhilePhoneStarts(const std::string& channel, const std::string& phonePath, const TDeadline& bound,
                          uint64_t cutoff)
{
    uint32_t loading = 0;
    if (!PhoneLoading(channel, phonePath, cutoff, loading)) return false;
    const TDeadline waited = TDeadline::Never();
    while (PhoneLoading(channel, phonePath, cutoff, loading)) {
        const uint32_t wait = bound.LeftAtMost(WindowPollDelay);
        if (wait == 0) {
            TraceAfter("phone still starting", waited);
            return true;
        }
        // A phone process that is ending (closed a moment ago) is seen gone
        // at once, not at the next look.
        const THandle process(loading ? OpenProcess(SYNCHRONIZE, FALSE, loading) : nullptr);
        if (process.IsOpen()) WaitForSingleObject(process.Get(), wait);
        else Sleep(wait);
    }
    TraceAfter("phone start over", waited);
    return false;
}

bool WaitForPhoneWindow(const std::string& channel, void* process, const TDeadline& bound)
{
    for (;;) {
        if (WindowThere(channel)) {
            NoteStartOver(channel);
            return true;
        }
        const uint32_t wait = bound.LeftAtMost(WindowPollDelay);
        if (wait == 0) return false;
        if (process) {
            if (WaitForSingleObject(process, wait) == WAIT_OBJECT_0) {
                NoteStartOver(channel);
                return WindowThere(channel);
            }
        } else {
            Sleep(wait);
        }
    }
}

TStartLockOutcome TStartLock::Take(const std::string& channel, const std::string& phonePath,
                                   const TDeadline& bound, uint64_t cutoff)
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
        WaitWhilePhoneStarts(channel, phonePath, bound, cutoff);
        if (WindowThere(channel)) return TStartLockOutcome::WindowCame;
        if (Mutex.Owned()) break;
    }
    return TStartLockOutcome::Start;
}
