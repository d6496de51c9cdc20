// Trace lines to OutputDebugStringA, each beginning "tamblo: ", and, with the
// switch on, kept for the trace file and written there at the end of the run.
#include <windows.h>

#include <vector>

#include "Trace.h"
#include "base/Deadline.h"
#include "base/Files.h"
#include "base/RegKey_win.h"
#include "base/Text.h"
#include "base/Wine_win.h"

namespace {

std::string TraceFilePath;  // UTF-8; empty: the switch is off
TTraceFileAppend Append = nullptr;
std::vector<std::string> PasswordForms;  // of the run's link, hidden in every line
TKeptTrace Kept;
bool Ended = false;  // the lines are written or being written; later lines go to the debugger only

// Room for the longest path the program takes and its NUL: the value and
// its expansion are read into it, and one that does not fit is no path.
const DWORD PathRoom = LongestFilePath + 1;

// The value as stored (REG_SZ or REG_EXPAND_SZ), read wide into value,
// whose room ends with a NUL whatever the value holds; false when there is
// none.
bool ReadSwitch(HKEY root, const char* key, REGSAM view, TWidePath& value)
{
    TRegKey k;
    value.Chars.assign(PathRoom + 1, L'\0');
    DWORD type = 0, size = PathRoom * sizeof(wchar_t);
    return k.Open(root, key, view) &&
           RegQueryValueExW(k.Get(), L"TraceFile", nullptr, &type, reinterpret_cast<BYTE*>(value.Chars.data()), &size) ==
               ERROR_SUCCESS &&
           (type == REG_SZ || type == REG_EXPAND_SZ) && value.Chars[0] != L'\0';
}

// Under Wine every program of the user runs with the one elevated token, so
// no run there has more rights than the user who set a value.
bool Elevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated && !UnderWine();
}

// The first place that holds the value decides: the machine's policy, the
// user's policy, the user's own key, the machine's key (its 64-bit view, where
// reg.exe of a 64-bit Windows writes by default, then its 32-bit view; on a
// 32-bit Windows both are the one key). A run with more rights than the user
// (elevated, or a registration for every user) reads the machine's places
// alone: the user's could aim it at a file only it may write.
bool TraceSwitch(bool forEveryUser, TWidePath& value)
{
    const bool machineOnly = forEveryUser || Elevated();
    const struct {
        HKEY Root;
        const char* Key;
        REGSAM View;
    } places[] = {
        {HKEY_LOCAL_MACHINE, "Software\\Policies\\tamblo", KEY_WOW64_64KEY},
        {machineOnly ? nullptr : HKEY_CURRENT_USER, "Software\\Policies\\tamblo", 0},
        {machineOnly ? nullptr : HKEY_CURRENT_USER, "Software\\tamblo", 0},
        {HKEY_LOCAL_MACHINE, "Software\\tamblo", KEY_WOW64_64KEY},
        {HKEY_LOCAL_MACHINE, "Software\\tamblo", KEY_WOW64_32KEY},
    };
    for (const auto& place : places)
        if (place.Root && ReadSwitch(place.Root, place.Key, place.View, value)) return true;
    return false;
}

// The path of the switch, expanded wide, in UTF-8 (a profile folder in any
// script); only a path that names its place by itself is used.
std::string TraceFilePathOf(bool forEveryUser)
{
    TWidePath value, path;
    if (!TraceSwitch(forEveryUser, value)) return std::string();
    path.Chars.assign(PathRoom, L'\0');
    const DWORD n = ExpandEnvironmentStringsW(value.c_str(), path.Chars.data(), PathRoom);
    if (n == 0 || n > PathRoom) return std::string();
    const std::string text = Trim(NarrowText(path.c_str(), n - 1, TTextCode::Utf8));
    return IsAbsolutePath(text) ? text : std::string();
}

TDateTimeParts Now()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}
}  // namespace

void Trace(const std::string& line)
{
    const std::string shown = HidePassword(line, PasswordForms);
    OutputDebugStringA(("tamblo: " + shown + "\n").c_str());
    if (!TraceFilePath.empty() && !Ended) KeepTraceLine(Kept, Now(), GetCurrentProcessId(), shown);
}

std::string TraceFileOfRun() { return TraceFilePath; }

void BeginTrace(const std::string& version, const std::string& commandLine, const std::vector<std::string>& passwordForms,
                bool forEveryUser, TTraceFileAppend append)
{
    PasswordForms = passwordForms;
    Append = append;
    try {
        TraceFilePath = append ? TraceFilePathOf(forEveryUser) : std::string();
    } catch (...) {
        // A switch that cannot be read (no memory for it) is a switch off.
        TraceFilePath.clear();
    }
    Trace(FirstTraceLine(version, commandLine));
}

void EndTrace(int exitCode)
{
    if (Ended) return;
    const std::string last = LastTraceLine(exitCode, ProcessAge());
    OutputDebugStringA(("tamblo: " + last + "\n").c_str());
    Ended = true;
    if (TraceFilePath.empty()) return;
    KeepLastTraceLine(Kept, Now(), GetCurrentProcessId(), last);
    try {
        Append(TraceFilePath, Kept.Text, TraceQueueWait, TraceHolderWait);
    } catch (...) {
        // An unreadable trace file: the run ends as it would without it.
    }
}
