// opener: starts a program the way the scenes need it started.
//   opener.exe shell <link>      opens the link through the shell, as a
//                                browser or a phone hands links over, waits
//                                (at most 30 s) for the handler and exits with
//                                its exit code (97: the shell refused, 98: no
//                                process came, 99: it did not end in time)
//   opener.exe orphan <command>  starts the command suspended and ends at
//                                once, with the new thread's id as its exit
//                                code: the test resumes that thread, so the
//                                program runs with its parent gone
// Everything after the verb and one blank is taken as it stands, quotes included.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

static const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// The rest of the command line after the program name and the verb.
static std::string Rest(std::string& verb)
{
    const char* p = GetCommandLineA();
    if (*p == '"') {
        p = std::strchr(p + 1, '"');
        p = p ? p + 1 : "";
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    p = SkipBlanks(p);
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t') ++end;
    verb.assign(p, end);
    return *end ? std::string(end + 1) : std::string();
}

static DWORD Shell(const std::string& link)
{
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = link.c_str();
    info.nShow = SW_SHOWNORMAL;
    // Under a heavy load Wine's shell now and then fails to start the
    // handler at all (error 1359); nothing ran, so it is asked again.
    int attempt = 1;
    while (!ShellExecuteExA(&info)) {
        if (attempt++ == 5) return 97;
        Sleep(200);
    }
    if (!info.hProcess) return 98;
    DWORD code = 99;
    if (WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return code;
}

static DWORD Orphan(std::string command)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
        return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return pi.dwThreadId;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::string verb;
    const std::string rest = Rest(verb);
    if (verb == "shell") return static_cast<int>(Shell(rest));
    if (verb == "orphan") return static_cast<int>(Orphan(rest));
    return 96;
}
