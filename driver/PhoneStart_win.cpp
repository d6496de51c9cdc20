// The start lock over named mutexes, and the phone processes found by their
// image path and their windows.
#include <windows.h>
#include <tlhelp32.h>

#include <cstring>
#include <vector>

#include "PhoneStart.h"
#include "Trace.h"
#include "UrlCommands.h"
#include "base/Bounds.h"
#include "base/Handle.h"
#include "tools/CommonTools.h"

namespace {
std::string LongPath(const std::string& path)
{
    char full[MAX_PATH * 2] = {};
    DWORD n = GetLongPathNameA(path.c_str(), full, sizeof full);
    return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

bool SamePath(const std::string& a, const std::string& b)
{
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

struct TWindowSearch {
    DWORD Pid;
    bool Found;
};

BOOL CALLBACK LookAtWindow(HWND window, LPARAM p)
{
    TWindowSearch* search = reinterpret_cast<TWindowSearch*>(p);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->Pid) return TRUE;
    char title[128] = {};
    const int n = GetWindowTextA(window, title, sizeof title);
    const int base = static_cast<int>(std::strlen(ChannelBaseTitle));
    if (n < base || CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, title, base, ChannelBaseTitle, base) !=
                        CSTR_EQUAL)
        return TRUE;
    search->Found = true;
    return FALSE;
}

// Whether process pid owns a top-level window titled with a channel name
// (the base title, alone or with "_n").
bool HasChannelWindow(DWORD pid)
{
    TWindowSearch search = {pid, false};
    EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// The id of a process of the phone at phonePath that has no channel window
// yet, 0 when none. A process that cannot be asked for its image (another
// user's, an elevated one) is not counted.
DWORD StartingPhone(const std::string& phonePath)
{
    const std::string wanted = LongPath(phonePath);
    const std::string name = wanted.substr(wanted.find_last_of("\\/:") + 1);
    THandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsOpen()) return 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.Get(), &entry); more; more = Process32Next(snapshot.Get(), &entry)) {
        if (!SamePath(entry.szExeFile, name) || entry.th32ProcessID == GetCurrentProcessId()) continue;
        THandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process.IsOpen()) continue;
        char image[MAX_PATH * 2] = {};
        DWORD size = sizeof image;
        if (!QueryFullProcessImageNameA(process.Get(), 0, image, &size)) continue;
        if (WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0) continue;  // ended already
        if (SamePath(LongPath(std::string(image, size)), wanted) && !HasChannelWindow(entry.th32ProcessID))
            return entry.th32ProcessID;
    }
    return 0;
}

bool WindowThere(const std::string& channel) { return FindWindowA(nullptr, channel.c_str()) != nullptr; }
}  // namespace

bool WaitWhilePhoneStarts(const std::string& channel, const std::string& phonePath, const TDeadline& bound)
{
    DWORD pid = StartingPhone(phonePath);
    if (pid == 0) return false;
    const TDeadline waited = TDeadline::Never();
    Trace("phone " + std::to_string(pid) + " starting, no window yet: waiting for it");
    while (pid != 0 && !WindowThere(channel)) {
        if (bound.Reached()) {
            Trace("phone " + std::to_string(pid) + " still starting after " + std::to_string(waited.Gone()) + " ms");
            return true;
        }
        Sleep(bound.LeftAtMost(WindowPollDelay));
        pid = StartingPhone(phonePath);
    }
    Trace("phone start over after " + std::to_string(waited.Gone()) + " ms");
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

bool TStartLock::WindowCame(const std::string& channel, const std::string& phonePath, const TDeadline& bound)
{
    const std::string names[] = {"Local\\tamblo-phone-start-" + channel, "Local\\tamblo-phone-start-2-" + channel};
    for (const std::string& name : names) {
        const TDeadline waited = TDeadline::Never();
        if (bound.Reached()) break;
        const TNamedMutex::TResult r = Mutex.Take(name, bound.LeftAtMost(StartLockWait));
        if (r == TNamedMutex::NotMade)
            Trace("no start lock, error " + std::to_string(Mutex.Error()));
        else
            Trace(std::string(r == TNamedMutex::Taken ? "start lock taken" : "start lock still held") + " after " +
                  std::to_string(waited.Gone()) + " ms");
        WaitWhilePhoneStarts(channel, phonePath, bound);
        if (WindowThere(channel)) return true;
        if (Mutex.Owned()) break;
    }
    return false;
}
