// sample-phone: the smallest phone that takes commands from tamblo.
//
// What a phone must do:
//  1. Keep a top-level window (hidden is fine) whose title is the channel
//     name: "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3", plus "_n" for the
//     instance started with /PHONEID=n (n above 0).
//  2. Take WM_COPYDATA whose block is one 258-byte command record: byte 0 the
//     code (0 call, 1 hang up, 2 mute), byte 1 the text length, then 255
//     text bytes (ANSI, no terminator) and one trailing byte. Copy it and
//     return promptly.
//  3. When the envelope's dwData is not 0, it is the sender's window: send
//     (not post) it one WM_COPYDATA with a record of code 0 and text "OK",
//     or with no bytes at all, to confirm.
//  4. Let WM_COPYDATA through the window's message filter, so that a phone
//     running elevated still hears a tamblo running as the user.
//  5. To be restarted, start tamblo.exe from the same folder with
//     /restart /pid=<own id> /exe=<own file name> "/params=..." /delay=<ms>
//     and end.
//
// Switches of this sample:
//   /PHONEID=n           the instance number
//   /restart-in=ms       ask to be restarted that long after the start
//   /restart-delay=ms    the delay tamblo waits before the new start
//   "/restart-params=p"  the parameters of the new start
//   /close               close the running instance of /PHONEID and end
// Each step is reported as one line, e.g. "phone 2: call +123", on standard
// output and appended to the phone's log in the user's profile:
// %LOCALAPPDATA%\tamblo sample phone\<folder>-<hash>.log, named after the
// program's folder (its name, and the FNV-1a hash of its path with the ASCII
// letters in upper case, as 8 hex digits), so that phones in two folders
// never share a log and the program's folder holds only what was installed.
#include <windows.h>

#include "ipc/PhoneCommand.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const UINT_PTR RestartTimer = 1;

int PhoneId = 0;
int RestartIn = -1;
int RestartDelay = 0;
std::string RestartParams;
bool CloseOther = false;

std::string ExePath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of("\\:") + 1); }

std::string LogPath()
{
    const std::string folder = Folder(ExePath());
    uint32_t hash = 2166136261u;
    for (unsigned char c : folder) hash = (hash ^ (c >= 'a' && c <= 'z' ? c - 32 : c)) * 16777619u;
    const std::string bare = folder.substr(0, folder.size() - 1);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    char profile[MAX_PATH] = {};
    ExpandEnvironmentStringsA("%LOCALAPPDATA%\\tamblo sample phone", profile, sizeof profile);
    CreateDirectoryA(profile, nullptr);
    return std::string(profile) + "\\" + bare.substr(bare.find_last_of("\\:") + 1) + "-" + hex + ".log";
}

void Report(const std::string& what)
{
    std::string line = "phone" + (PhoneId > 0 ? " " + std::to_string(PhoneId) : std::string()) + ": " + what;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    line += "\r\n";
    static const std::string log = LogPath();
    for (int attempt = 0; attempt < 50; ++attempt) {
        HANDLE h = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) { Sleep(10); continue; }
        DWORD put;
        WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
        CloseHandle(h);
        return;
    }
}

// "/name=value" (any letter case, '-' also accepted) gives value.
bool Option(const char* arg, const char* name, std::string& value)
{
    if (*arg != '/' && *arg != '-') return false;
    size_t n = std::strlen(name);
    if (_strnicmp(arg + 1, name, n) != 0) return false;
    if (arg[1 + n] == '=') { value = arg + 2 + n; return true; }
    if (arg[1 + n] == 0) { value.clear(); return true; }
    return false;
}

void ReadSwitches()
{
    std::string v;
    for (int i = 1; i < __argc; ++i) {
        const char* a = __argv[i];
        if (Option(a, "PHONEID", v)) PhoneId = std::atoi(v.c_str());
        else if (Option(a, "restart-in", v)) RestartIn = std::atoi(v.c_str());
        else if (Option(a, "restart-delay", v)) RestartDelay = std::atoi(v.c_str());
        else if (Option(a, "restart-params", v)) RestartParams = v;
        else if (Option(a, "close", v)) CloseOther = true;
    }
}

std::string ChannelName()
{
    char title[PHONE_CHANNEL_TITLE_SIZE];
    PhoneChannelTitle(title, PhoneId);
    return title;
}

std::string Describe(const TPhoneCommand& cmd)
{
    std::string text(cmd.Text, cmd.TextLength);
    switch (cmd.Code) {
    case PhoneCodeCall: return "call " + text;
    case PhoneCodeHangUp: return "hang up";
    case PhoneCodeMute: return "mute " + text;
    default: return "unknown command " + std::to_string(cmd.Code);
    }
}

void Confirm(HWND self, HWND sender)
{
    TPhoneCommand ok = PhoneConfirmation();
    COPYDATASTRUCT cds = {0, sizeof ok, &ok};
    SendMessageA(sender, WM_COPYDATA, reinterpret_cast<WPARAM>(self), reinterpret_cast<LPARAM>(&cds));
    Report("confirmed");
}

void AskForRestart()
{
    std::string exe = ExePath();
    std::string name = exe.substr(Folder(exe).size());
    std::string cmd = "\"" + Folder(exe) + "tamblo.exe\" /restart /pid=" + std::to_string(GetCurrentProcessId()) +
                      " \"/exe=" + name + "\" \"/params=" + RestartParams + "\" /delay=" + std::to_string(RestartDelay);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        Report("asks for a restart");
    } else {
        Report("could not start tamblo.exe");
    }
}

LRESULT CALLBACK PhoneWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COPYDATA: {
        const COPYDATASTRUCT* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        TPhoneCommand cmd;
        if (!TakePhoneCommand(cds->lpData, cds->cbData, &cmd)) {
            Report("ignored a block of " + std::to_string(cds->cbData) + " bytes");
            return 0;
        }
        Report(Describe(cmd));
        if (cds->dwData) Confirm(window, reinterpret_cast<HWND>(cds->dwData));
        return 1;
    }
    case WM_TIMER:
        if (wParam == RestartTimer) {
            KillTimer(window, RestartTimer);
            AskForRestart();
            DestroyWindow(window);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, msg, wParam, lParam);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    ReadSwitches();
    if (CloseOther) {
        HWND other = FindWindowA(nullptr, ChannelName().c_str());
        if (other) SendMessageA(other, WM_CLOSE, 0, 0);
        return other ? 0 : 1;
    }

    WNDCLASSA wc = {};
    wc.lpfnWndProc = PhoneWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = "SamplePhoneWindow";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, ChannelName().c_str(), WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ChangeWindowMessageFilterEx(window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    Report(std::string("ready, pid ") + std::to_string(GetCurrentProcessId()) + ", started with \"" +
           GetCommandLineA() + "\"");
    if (RestartIn >= 0) SetTimer(window, RestartTimer, static_cast<UINT>(RestartIn), nullptr);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    Report("closed");
    return 0;
}
