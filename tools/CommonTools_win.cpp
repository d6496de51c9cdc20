// System helpers over Win32: environment expansion, the phone lookup beside
// this program, the process snapshot and the process start.
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>

#include "CommonTools_win.h"

#include "base/Application.h"
#include "base/Files.h"
#include "base/Handle_win.h"
#include "base/HeldFile.h"
#include "base/Text_win.h"
#include "base/IniFile.h"
#include "options/MyGetOpts_win.h"

std::string ExpandEnvStr(const std::string& text)
{
    DWORD size = ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
    // The size is asked first: an expansion of more than twice the longest
    // path the program takes is never made (a few references to a long
    // variable would ask for gigabytes), it gives the empty text.
    if (size == 0 || size - 1 > 2 * LongestFilePath) return std::string();
    // Some systems count the size in characters, not bytes: room for three
    // bytes each holds any ANSI code page, double-byte ones included.
    size *= 3;
    std::string result(size, '\0');
    ExpandEnvironmentStringsA(text.c_str(), &result[0], size);
    result.resize(result.find('\0'));
    return Trim(result);
}

// The program's folder and the paths in it are UTF-8 (see TTextCode), where
// every byte of a character past ASCII is above 0x7F: stepping byte by byte
// never takes part of a character for a backslash, colon or dot.
std::string ProgramFolder() { return ProgramFolderOf(OwnPath(), SingleByteCharNext); }

static bool SameAnsiUpper(const std::string& a, const std::string& b) { return UpperAnsi(a) == UpperAnsi(b); }

std::string FindPhoneExe() { return FindPhoneExeFor(OwnPath()); }

std::string FindPhoneExeFor(const std::string& exePath)
{
    const std::string folder = ProgramFolderOf(exePath, SingleByteCharNext);
    for (const char* name : PhoneExeNames)
        if (FileExists(folder + name, TTextCode::Utf8)) return name;
    return Utf8OfAnsi(ReadSettingFor(exePath, "ExeName"));
}

std::string ReadSetting(const std::string& key) { return ReadSettingFor(OwnPath(), key); }

namespace {
// An administrator's policy (Group Policy, Intune) for a setting of COMMON:
// true with the value of that name under Software\Policies\tamblo in text,
// a string as the settings file holds it; false when it sets none (or an
// empty one, or one past a path's length).
bool PolicyOf(HKEY root, DWORD view, const char* name, char (&text)[MAX_PATH + 1])
{
    DWORD size = MAX_PATH;
    return RegGetValueA(root, "Software\\Policies\\tamblo", name, RRF_RT_REG_SZ | view, nullptr, text, &size) ==
               ERROR_SUCCESS &&
           text[0];
}
}  // namespace

// The machine's policy (in the 64-bit view, where Group Policy writes it; on
// a 32-bit Windows the one key) before the user's, as Group Policy's own
// settings rank them.
std::string PolicySetting(const std::string& key, bool* perMachine)
{
    char policy[MAX_PATH + 1];
    const bool machine = PolicyOf(HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6464KEY, key.c_str(), policy);
    if (perMachine) *perMachine = machine;
    return machine || PolicyOf(HKEY_CURRENT_USER, 0, key.c_str(), policy) ? std::string(policy) : std::string();
}

std::string ReadSettingFor(const std::string& exePath, const std::string& key)
{
    // The administrator's policy first, then the file.
    const std::string policy = PolicySetting(key);
    return policy.empty() ? FileSettingFor(exePath, key) : policy;
}

std::string FileSettingFor(const std::string& exePath, const std::string& key)
{
    const std::string ini = SettingsFileOf(exePath, SingleByteCharNext);
    const std::string text =
        FileExists(ini, TTextCode::Utf8) ? ReadWholeFileWaitingOutHolder(ini, HolderWait, TTextCode::Utf8) : std::string();
    return IniReadString(text, "COMMON", key, "", SameAnsiUpper);
}

namespace {

// Walks the snapshot from its first entry until visit returns true.
template <typename F>
bool WalkProcesses(HANDLE snapshot, F visit)
{
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
        if (visit(entry)) return true;
    return false;
}
}  // namespace

static_assert(sizeof(PROCESSENTRY32) == 296 || sizeof(void*) == 8, "the ANSI snapshot entry");

bool IsProcessRunning(uint32_t pid)
{
    THandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsOpen()) return false;
    return WalkProcesses(snapshot.Get(), [&](const PROCESSENTRY32& e) { return e.th32ProcessID == pid; });
}

namespace {

// The system's process list (the tool-help snapshot copies the same list,
// at three times the cost under Wine, and without the creation times): every
// process, and apart those whose file is named name, compared without case.
void ReadProcessList(const std::string& name, std::vector<TListedProcess>& all, std::vector<TListedProcess>& named)
{
    using TQuery = LONG(WINAPI*)(SYSTEM_INFORMATION_CLASS, void*, ULONG, ULONG*);
    const TQuery query =
        reinterpret_cast<TQuery>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    // A vector, not a wide string: that would bring the wide string's
    // library code into the program.
    std::vector<wchar_t> wide(name.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), static_cast<int>(wide.size())));
    if (!query || wide.size() < 2) return;
    wide.pop_back();  // the terminator
    std::vector<char> list(64 * 1024);
    for (;;) {
        ULONG needed = 0;
        const LONG status = query(SystemProcessInformation, list.data(), static_cast<ULONG>(list.size()), &needed);
        if (status == 0) break;
        // STATUS_INFO_LENGTH_MISMATCH: the list has grown; anything else is no list.
        if (static_cast<ULONG>(status) != 0xC0000004u || list.size() >= (64u << 20)) return;
        list.resize(std::max<size_t>(list.size() * 2, needed + 16 * 1024));
    }
    for (size_t at = 0;;) {
        const auto* p = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(list.data() + at);
        TListedProcess listed;
        listed.Pid = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p->UniqueProcessId));
        listed.ParentPid = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p->InheritedFromUniqueProcessId));
        listed.SessionId = p->SessionId;
        listed.Created = static_cast<uint64_t>(p->CreateTime.QuadPart);
        all.push_back(listed);
        const int length = p->ImageName.Length / 2;
        if (p->ImageName.Buffer && length == static_cast<int>(wide.size()) &&
            CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, p->ImageName.Buffer, length, wide.data(), length) ==
                CSTR_EQUAL)
            named.push_back(listed);
        if (p->NextEntryOffset == 0) break;
        at += p->NextEntryOffset;
    }
}
}  // namespace

TProcessList ListProcessesOf(const std::string& exePath)
{
    TProcessList list;
    std::vector<TListedProcess> named;
    // The list names every process by its file name alone: only those of
    // the same name are opened to see their full path.
    ReadProcessList(exePath.substr(ExtractFilePath(exePath, AnsiCharNext).size()), list.All, named);
    const DWORD self = GetCurrentProcessId();
    for (const TListedProcess& p : list.All)
        if (p.Pid == self) list.OwnSession = p.SessionId;
    std::string wanted;
    for (const TListedProcess& p : named) {
        THandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, p.Pid));
        char image[MAX_PATH] = {};
        DWORD size = sizeof image;
        if (!process.IsOpen() || !QueryFullProcessImageNameA(process.Get(), 0, image, &size)) continue;
        if (wanted.empty()) wanted = FullLongPath(exePath);
        if (SameAnsiUpper(FullLongPath(std::string(image, size)), wanted)) list.OfProgram.push_back(p);
    }
    return list;
}

std::vector<uint32_t> ProcessesOf(const std::string& exePath)
{
    std::vector<uint32_t> found;
    for (const TListedProcess& p : ListProcessesOf(exePath).OfProgram) found.push_back(p.Pid);
    return found;
}

std::string GetParentExeName()
{
    std::string result;
    THandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsOpen()) return result;
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    WalkProcesses(snapshot.Get(), [&](const PROCESSENTRY32& e) {
        if (e.th32ProcessID != self) return false;
        parent = e.th32ParentProcessID;
        return true;
    });
    if (parent == 0) return result;
    WalkProcesses(snapshot.Get(), [&](const PROCESSENTRY32& e) {
        if (e.th32ProcessID != parent) return false;
        result.assign(e.szExeFile, strnlen(e.szExeFile, sizeof e.szExeFile));
        return true;
    });
    return result;
}

uint32_t RunProcess(const std::string& exe, const std::string& params, const std::string& workDir, bool wait,
                    const TProcessWaitCallback& callback, void** keepProcess, uint32_t* startError)
{
    if (keepProcess) *keepProcess = nullptr;
    if (startError) *startError = 0;
    const std::string dir = ProcessWorkingDir(exe, workDir, SingleByteCharNext);
    TWidePath commandLine = WidePath(ProcessCommandLine(exe, Utf8OfAnsi(params)), TTextCode::Utf8);

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi = {};
    const DWORD flags = CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_DEFAULT_ERROR_MODE;
    // A bare program name leaves no folder: the new process starts in ours.
    if (!CreateProcessW(nullptr, commandLine.Chars.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        dir.empty() ? nullptr : WidePath(dir, TTextCode::Utf8).c_str(), &si, &pi)) {
        if (startError) *startError = GetLastError();
        return 0;
    }
    THandle process(pi.hProcess), thread(pi.hThread);
    if (keepProcess && !wait) {
        *keepProcess = process.Release();
    }

    bool stop = false;
    while (wait) {
        DWORD r = WaitForSingleObject(pi.hProcess, 50);
        if (r != WAIT_TIMEOUT) break;  // ended, or a wait that cannot work at all
        if (callback) {
            callback(pi, stop);
            if (stop) TerminateProcess(pi.hProcess, 0xFFFFFFFF);
        }
        Application::ProcessMessages();
    }
    return pi.dwProcessId;
}

std::string StartErrorText(uint32_t error)
{
    const char* words = nullptr;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: words = "not found"; break;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_BAD_FORMAT:
    case ERROR_INVALID_EXE_SIGNATURE:
    case ERROR_EXE_MARKED_INVALID:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH: words = "not a program"; break;
    case ERROR_ACCESS_DENIED: words = "access denied"; break;
    case 740:  // ERROR_ELEVATION_REQUIRED: the program asks for more rights
        words = "needs elevated rights"; break;
    default: break;
    }
    const std::string text = words ? std::string(words) : SystemErrorText(error);
    return text + " (error " + std::to_string(error) + ")";
}
