// A small child program for the process tests: it reports its id, its
// command line exactly as it got it, its current folder and (on request) the
// name of the program that started it into the file named by ECHO_CHILD_OUT.
//   /echo-spawn        start a copy of itself that waits for this one to end
//                      and then reports its parent; report nothing itself
//   /echo-waitpid=N    wait (at most 20 s) until process N has ended first
//   /echo-parent       report GetParentExeName
//   /echo-sleep=N      stay alive N ms after reporting
#include <windows.h>

#include <string>

#include "options/MyGetOpts_win.h"
#include "tools/CommonTools_win.h"

static std::string EnvValue(const char* name)
{
    char buf[MAX_PATH * 2] = {};
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

static void WriteReport(const std::string& path, const std::string& text)
{
    // Written aside and moved into place, so a reader never sees half of it.
    const std::string temp = path + ".part";
    HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(h);
    MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (HasOption("echo-spawn")) {
        std::string self = GetParam(0);
        std::string params = "/echo-waitpid=" + std::to_string(GetCurrentProcessId()) + " /echo-parent";
        return RunProcess(self, params, "", false) ? 0 : 2;
    }
    if (DWORD waitFor = static_cast<DWORD>(GetOptionInt("echo-waitpid", 0))) {
        if (HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, waitFor)) {
            WaitForSingleObject(h, 20000);
            CloseHandle(h);
        }
    }
    const std::string out = EnvValue("ECHO_CHILD_OUT");
    if (!out.empty()) {
        char dir[MAX_PATH * 2] = {};
        GetCurrentDirectoryA(sizeof dir, dir);
        std::string report = "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
        report += "cmd=" + std::string(GetCommandLineA()) + "\n";
        report += "cwd=" + std::string(dir) + "\n";
        if (HasOption("echo-parent")) report += "parent=" + GetParentExeName() + "\n";
        WriteReport(out, report);
    }
    if (int32_t ms = GetOptionInt("echo-sleep", 0)) Sleep(static_cast<DWORD>(ms));
    return 0;
}
