// Trace lines to OutputDebugStringA, each beginning "tamblo: ", and, with the
// switch on, kept for the trace file and written there at the end of the run.
#include <windows.h>

#include "Trace.h"
#include "base/Deadline.h"
#include "base/Files.h"
#include "base/RegKey_win.h"
#include "tools/CommonTools_win.h"

namespace {
const char SwitchKey[] = "Software\\tamblo";
const char SwitchValue[] = "TraceFile";

std::string TraceFilePath;  // empty: the switch is off
TTraceFileAppend Append = nullptr;
std::string Password;  // of the run's link, hidden in every line
TKeptTrace Kept;
bool Ended = false;  // the lines are written or being written; later lines go to the debugger only

// The value as stored (REG_SZ or REG_EXPAND_SZ), empty when there is none
// or when it is longer than any path (two bytes a character at most).
std::string ReadSwitch(HKEY root, REGSAM view)
{
    TRegKey key;
    if (!key.Open(root, SwitchKey, view)) return std::string();
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key.Get(), SwitchValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > 2 * (LongestFilePath + 1))
        return std::string();
    std::string value(size, '\0');
    if (RegQueryValueExA(key.Get(), SwitchValue, nullptr, &type, reinterpret_cast<BYTE*>(&value[0]), &size) !=
        ERROR_SUCCESS)
        return std::string();
    value.resize(std::min<size_t>(size, value.size()));
    return value.substr(0, value.find('\0'));
}

// Per user first; then the machine's value, in the 64-bit view of the
// registry (where reg.exe of a 64-bit Windows writes by default) and then in
// the 32-bit view; on a 32-bit Windows both are the one key.
std::string TraceSwitch()
{
    std::string value = ReadSwitch(HKEY_CURRENT_USER, 0);
    if (value.empty()) value = ReadSwitch(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
    if (value.empty()) value = ReadSwitch(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY);
    // The value and its expansion, like the writer, take no path past the
    // system's length; only a path that names its place by itself is used.
    if (value.empty() || value.size() > LongestFilePath) return std::string();
    const std::string path = ExpandEnvStr(value);
    return IsAbsolutePath(path) && path.size() <= LongestFilePath ? path : std::string();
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
    const std::string shown = HidePassword(line, Password);
    OutputDebugStringA(("tamblo: " + shown + "\n").c_str());
    if (!TraceFilePath.empty() && !Ended) KeepTraceLine(Kept, Now(), GetCurrentProcessId(), shown);
}

void BeginTrace(const std::string& version, const std::string& commandLine, const std::string& password,
                TTraceFileAppend append)
{
    Password = password;
    Append = append;
    try {
        TraceFilePath = append ? TraceSwitch() : std::string();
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
        Append(TraceFilePath, Kept.Text, TraceTurnWait, TraceHolderWait);
    } catch (...) {
        // An unreadable trace file: the run ends as it would without it.
    }
}
