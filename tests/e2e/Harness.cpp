// Scenes with real processes: folders, process runs with bounds, windows.
#include "Harness.h"

#include <tlhelp32.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

std::string ChannelName(int phoneId)
{
    // Zero or a negative id gives the bare title; id 1303 gives the title followed by "_1303". The
    // phone helpers below find their windows by this exact text.
    return phoneId > 0 ? std::string(BaseTitle) + "_" + std::to_string(phoneId) : std::string(BaseTitle);
}

std::string DistFolder() { return TAMBLO_DIST_DIR "\\"; }

// The folder must end in a backslash, because the pattern and the child names are appended
// directly. Contents go first, since RemoveDirectory takes only an empty folder. Failures are not
// reported here; FreshFolder notices a folder that stayed.
static void RemoveTree(const std::string& folder)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            // Following ".." would climb into the parent folder and delete there.
            if (name == "." || name == "..") continue;
            std::string path = folder + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path + "\\");
            } else {
                // DeleteFile refuses a read-only file, so the attribute is cleared first.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(h, &fd));
        // An open search keeps the folder in use, so it is closed before the removal.
        FindClose(h);
    }
    RemoveDirectoryA(folder.c_str());
}

// The process id in the name keeps test programs running at the same time apart: "files-nul" in
// process 1234 becomes files-nul-1234. The result ends in a backslash, so callers append file
// names directly.
std::string FreshFolder(const std::string& name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string root = std::string(temp) + "tamblo-tests\\";
    // This fails harmlessly when the root exists already; the creation of the folder itself is the
    // one that is checked.
    CreateDirectoryA(root.c_str(), nullptr);
    std::string folder = root + name + "-" + std::to_string(GetCurrentProcessId()) + "\\";
    RemoveTree(folder);
    DeleteFileA(SamplePhoneLogPath(folder).c_str());  // a sample phone's log of an earlier folder of that name
    // Creation also fails for a folder that still exists, so leftovers that could not be removed
    // stop the test instead of mixing with its files.
    if (!CreateDirectoryA(folder.c_str(), nullptr)) throw std::runtime_error("cannot create " + folder);
    return folder;
}

std::string FolderWithTamblo(const std::string& name)
{
    const std::string folder = FreshFolder(name);
    CopyProgram("tamblo.exe", folder);
    return folder;
}

THeldFile::THeldFile(const std::string& path, const std::string& bytes)
{
    WriteFileBytes(path, bytes);
    // Sharing only reading shuts out every other open that asks for write access, and also a
    // reader that does not itself share writing, because this handle has write access.
    Handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

void THeldFile::LetGo()
{
    if (Held()) CloseHandle(Handle);
    // Windows may reuse the value of a closed handle, so the old one must not be kept.
    Handle = INVALID_HANDLE_VALUE;
}

std::string OwnPath()
{
    char path[MAX_PATH * 2] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

std::string OwnExeName()
{
    const std::string path = OwnPath();
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // returned.
    return path.substr(path.find_last_of("\\/:") + 1);
}

// Names are compared without regard to case; an unknown one is taken as the dist file's own name.
std::string DistFileOf(const std::string& program)
{
    if (lstrcmpiA(program.c_str(), "tamblo.exe") == 0) return TambloFile;
    if (lstrcmpiA(program.c_str(), "sample-phone.exe") == 0) return SamplePhoneFile;
    return program;
}

void CopyDistFile(const std::string& file, const std::string& folder, const std::string& as)
{
    std::string from = DistFolder() + file, to = folder + (as.empty() ? file : as);
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) throw std::runtime_error("cannot copy " + from + " to " + to);
}

void CopyProgram(const std::string& program, const std::string& folder, const std::string& as)
{
    // The copy gets the name the caller asked for, even where the dist file is called something
    // else.
    CopyDistFile(DistFileOf(program), folder, as.empty() ? program : as);
}

// Under a heavy load Wine now and then fails to start a process at all; that
// is no run of the program, so it is started again, up to five times.
TProcess::TProcess(const std::string& commandLine, const std::string& workDir)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    // When every try fails the constructor still returns, with Info zeroed and no exception, so
    // callers have to ask Started().
    for (int attempt = 1; attempt <= 5; ++attempt) {
        // CreateProcess takes a writable buffer, so each try gets its own copy of the constant
        // command line.
        std::string cmd = commandLine;
        if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr,
                           workDir.empty() ? nullptr : workDir.c_str(), &si, &Info))
            return;
        Info = {};
        printf("note: could not start %s (error %lu, try %d)\n", commandLine.c_str(), GetLastError(), attempt);
        Sleep(200);
    }
}

// The source is emptied so that its destructor does not kill the process that has just changed
// owner, as would happen when a vector of processes grows.
TProcess::TProcess(TProcess&& other) noexcept : Info(other.Info) { other.Info = {}; }

TProcess& TProcess::operator=(TProcess&& other) noexcept
{
    // Assigning an object to itself would otherwise kill its own process; for another source, the
    // process owned so far is ended first.
    if (this != &other) {
        Kill();
        Info = other.Info;
        other.Info = {};
    }
    return *this;
}

TProcess::~TProcess() { Kill(); }

static unsigned long long Ticks(const FILETIME& t)
{
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Measured from the system's own creation and end times, so a caller that waits for several
// processes in turn does not inflate the later ones. FILETIME counts 100 ns units: 25000000 of
// them are 2500 ms. A failed query gives 0.
DWORD ProcessMilliseconds(HANDLE process)
{
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    // The exit time is undefined while the process runs, so the current time stands in for it.
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) GetSystemTimeAsFileTime(&exited);
    return Ticks(exited) > Ticks(created) ? static_cast<DWORD>((Ticks(exited) - Ticks(created)) / 10000) : 0;
}

// Milliseconds on the FILETIME scale, meant for subtracting one process's end from another's. 0
// means still running or unknown.
unsigned long long EndedAt(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return 0;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return Ticks(exited) / 10000;
}

// A process past the bound is terminated with code 99 and Ended stays false. The handle remains
// open, so the call can be repeated. Without a process the default TRun comes back.
TRun TProcess::Wait(DWORD timeoutMs)
{
    TRun run;
    if (!Info.hProcess) return run;
    run.Ended = WaitForSingleObject(Info.hProcess, timeoutMs) == WAIT_OBJECT_0;
    if (!run.Ended) {
        TerminateProcess(Info.hProcess, 99);
        // TerminateProcess only starts the end; time and exit code are read after it.
        WaitForSingleObject(Info.hProcess, 5000);
    }
    run.Milliseconds = ProcessMilliseconds(Info.hProcess);
    GetExitCodeProcess(Info.hProcess, &run.ExitCode);
    return run;
}

bool TProcess::Running() const
{
    return Info.hProcess && WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT;
}

void TProcess::Kill()
{
    if (!Info.hProcess) return;
    if (Running()) {
        TerminateProcess(Info.hProcess, 99);
        WaitForSingleObject(Info.hProcess, 5000);
    }
    CloseHandle(Info.hProcess);
    CloseHandle(Info.hThread);
    // Zeroed handles make a second Kill, such as the destructor's, do nothing.
    Info = {};
}

namespace {
// Ends (end) or lists every process whose program's path is path, or begins
// with it (prefix).
std::vector<DWORD> EachProcessOf(const std::string& path, bool prefix, bool end)
{
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless the size is set.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                               entry.th32ProcessID);
        // Processes that may not be opened with these rights are passed over.
        if (!p) continue;
        char image[MAX_PATH] = {};
        DWORD size = sizeof image;
        // The comparison covers only the first path.size() characters, so the length test decides
        // between an exact match and a prefix: "C:\t\" (5) matches "C:\t\a.exe" (10) only as a
        // prefix. TerminateProcess stands last so that it is reached for matches alone.
        if (QueryFullProcessImageNameA(p, 0, image, &size) && (prefix ? size > path.size() : size == path.size()) &&
            CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, image, static_cast<int>(path.size()), path.c_str(),
                           static_cast<int>(path.size())) == CSTR_EQUAL &&
            (!end || TerminateProcess(p, 99))) {
            if (end) WaitForSingleObject(p, 5000);
            found.push_back(entry.th32ProcessID);
        }
        CloseHandle(p);
    }
    CloseHandle(snapshot);
    return found;
}
}  // namespace

// The folder needs its final backslash, or files-1 would also match programs in files-10.
int EndProcessesIn(const std::string& folder) { return static_cast<int>(EachProcessOf(folder, true, true).size()); }

std::vector<DWORD> ProcessesOf(const std::string& path) { return EachProcessOf(path, false, false); }

int EndProcessesOf(const std::string& path) { return static_cast<int>(EachProcessOf(path, false, true).size()); }

TRun RunTamblo(const std::string& folder, const std::string& args, DWORD timeoutMs)
{
    TProcess p("\"" + folder + "tamblo.exe\" " + args, folder);
    // Throwing keeps a failed start from passing as a result of the program.
    if (!p.Started()) throw std::runtime_error("cannot start " + folder + "tamblo.exe");
    return p.Wait(timeoutMs);
}

HWND WaitForWindow(const std::string& title, DWORD timeoutMs)
{
    HWND w = nullptr;
    WaitUntil([&] { return (w = FindWindowA(nullptr, title.c_str())) != nullptr; }, timeoutMs);
    return w;
}

namespace {
// A null ClassName or Title matches any window of the process.
struct TWindowSearch {
    DWORD Pid;
    const char* ClassName;
    const char* Title;
    HWND Found;
};

BOOL CALLBACK VisitTopWindow(HWND w, LPARAM l)
{
    TWindowSearch* s = reinterpret_cast<TWindowSearch*>(l);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    char cls[256] = {}, title[256] = {};
    GetClassNameA(w, cls, sizeof cls);
    // For another process's window this reads the stored caption without sending a message, so a
    // hung window cannot block the search.
    GetWindowTextA(w, title, sizeof title);
    if (owner != s->Pid || (s->ClassName && std::string(cls) != s->ClassName) ||
        (s->Title && std::string(title) != s->Title))
        return TRUE;
    // Returning FALSE stops at the first match and makes EnumWindows return FALSE too, so
    // TopWindowOf reads Found instead of that result.
    s->Found = w;
    return FALSE;
}
}  // namespace

HWND TopWindowOf(DWORD pid, const char* className, const char* title)
{
    TWindowSearch search = {pid, className, title, nullptr};
    EnumWindows(VisitTopWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

bool WaitForNoWindow(const std::string& title, DWORD timeoutMs)
{
    return WaitUntil([&] { return FindWindowA(nullptr, title.c_str()) == nullptr; }, timeoutMs);
}

// A missing file gives an empty string, just as an empty one does; PathExists tells them apart.
// Binary mode keeps line ends and NUL bytes as they are.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Gives bare names without the folder, in the order the system lists them; subfolders count as
// well.
std::vector<std::string> FilesMatching(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

// "a\r\n\r\nb" gives "a", "" and "b"; a final line break adds no empty line.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream s(ReadFileBytes(path));
    std::string line;
    while (std::getline(s, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// %LOCALAPPDATA%\tamblo sample phone\<folder's name>-<hash>.log: the FNV-1a
// hash of the folder's path, ASCII letters in upper case (samplephone/sample-phone.cpp).
std::string SamplePhoneLogPath(const std::string& folder)
{
    uint32_t hash = 2166136261u;
    // The unsigned type keeps bytes above 127 from being sign-extended, and the product wraps at
    // 32 bits as the hash needs. The final backslash is hashed too, though it is cut from the name
    // below.
    for (unsigned char c : folder) hash = (hash ^ (c >= 'a' && c <= 'z' ? c - 32 : c)) * 16777619u;
    const std::string bare = folder.substr(0, folder.size() - 1);
    char hex[9], profile[MAX_PATH] = {};
    snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    ExpandEnvironmentStringsA("%LOCALAPPDATA%\\tamblo sample phone\\", profile, sizeof profile);
    return profile + bare.substr(bare.find_last_of("\\:") + 1) + "-" + hex + ".log";
}

TSamplePhone::TSamplePhone(const std::string& folder, int phoneId, const std::string& extraArgs,
                           const std::string& exeName)
    : Folder(folder), PhoneId(phoneId)
{
    // A program already in the folder under that name is kept.
    if (!PathExists(folder + exeName)) CopyProgram("sample-phone.exe", folder, exeName);
    std::string args = phoneId > 0 ? " /PHONEID=" + std::to_string(phoneId) : std::string();
    Process = TProcess("\"" + folder + exeName + "\"" + args + " " + extraArgs, folder);
    if (Process.Started()) Window = WaitForWindow(ChannelName(phoneId), 10000);
}

TSamplePhone::~TSamplePhone()
{
    HWND w = FindWindowA(nullptr, ChannelName(PhoneId).c_str());
    // WM_CLOSE lets the phone end by itself; Wait terminates it if 3 s are not enough. The Running
    // check avoids closing another phone's window of the same title once this one has ended.
    if (w && Process.Running()) PostMessageA(w, WM_CLOSE, 0, 0);
    Process.Wait(3000);
}

std::vector<std::string> TSamplePhone::Log() const { return ReadLines(SamplePhoneLogPath(Folder)); }

bool TTracedRun::Traced(const std::string& line) const
{
    for (const std::string& l : Trace)
        if (l == line) return true;
    return false;
}

// The text lies in the memory of the debugged process, so it has to be copied before the event is
// continued. One string may hold several lines; "tamblo: wrote 5 bytes\n" is kept as "wrote 5
// bytes", and lines without the prefix are dropped.
static void TakeDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info, std::vector<std::string>& lines)
{
    std::string text(info.nDebugStringLength, '\0');
    SIZE_T got = 0;
    if (info.fUnicode || !ReadProcessMemory(process, info.lpDebugStringData, &text[0], text.size(), &got)) return;
    text.resize(got);
    text = text.substr(0, text.find('\0'));
    const std::string prefix = "tamblo: ";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
        at = end + 1;
    }
}

// Runs tamblo under this thread as its debugger. The program stands still during each event, so
// onLine can change the scene, for instance release a file, before tamblo takes its next step.
TTracedRun RunTambloTraced(const std::string& folder, const std::string& args, DWORD timeoutMs,
                           const std::function<void(const std::string&)>& onLine)
{
    TTracedRun out;
    std::string cmd = "\"" + folder + "tamblo.exe\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    const DWORD start = GetTickCount();
    // Under a heavy load Wine now and then fails to start a debugged process
    // at all; that is no run of tamblo's, so it is tried again a few times.
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, folder.c_str(),
                           &si, &pi))
            break;
        if (attempt == 5)
            throw std::runtime_error("cannot start " + folder + "tamblo.exe: error " + std::to_string(GetLastError()));
        Sleep(100);
    }
    bool ended = false, killed = false;
    DWORD exitCode = STILL_ACTIVE;
    while (!ended) {
        DEBUG_EVENT ev;
        // The short timeout gives the loop a turn to look for a message box and at the clock while
        // no events come.
        if (!WaitForDebugEvent(&ev, 50)) {
            if (!killed && TopWindowOf(pi.dwProcessId, "#32770", nullptr)) out.BoxSeen = true;
            // A box would hold the run until someone answers it, so it ends the run at once. The
            // unsigned difference stays right when the tick count wraps.
            if (!killed && (out.BoxSeen || GetTickCount() - start >= timeoutMs)) {
                TerminateProcess(pi.hProcess, 99);
                killed = true;
            }
            // After a kill the loop goes on until the exit event arrives, which then carries code
            // 99.
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            const size_t before = out.Trace.size();
            TakeDebugString(pi.hProcess, ev.u.DebugString, out.Trace);
            // Only the added entries get the current time, so Times stays parallel to Trace.
            out.Times.resize(out.Trace.size(), ProcessMilliseconds(pi.hProcess));
            if (onLine)
                for (size_t i = before; i < out.Trace.size(); ++i) onLine(out.Trace[i]);
            break;
        }
        case EXCEPTION_DEBUG_EVENT:  // the program's own handlers see it
            // A debugged process raises a breakpoint while starting, which is swallowed here;
            // other exceptions are passed back to the program.
            if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            // The debugger owns this file handle; left open, it could keep the program file from
            // being deleted later.
            if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            // The run's own end (a debugger may hear of others), with its
            // exit code as the event gives it: the process object may be
            // signalled a moment later.
            if (ev.dwProcessId == pi.dwProcessId) {
                ended = true;
                exitCode = ev.u.ExitProcess.dwExitCode;
            }
            break;
        }
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
    }
    // ProcessMilliseconds uses the recorded end only once the process object is signalled.
    WaitForSingleObject(pi.hProcess, 5000);
    out.Run.Ended = !killed;
    out.Run.Milliseconds = ProcessMilliseconds(pi.hProcess);
    out.Run.ExitCode = exitCode;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return out;
}

}  // namespace e2e
