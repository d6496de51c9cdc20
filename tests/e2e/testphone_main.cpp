// testphone: a phone for the end-to-end tests whose behaviour the test
// chooses through the environment, so that it behaves the same when tamblo
// starts it with its fixed parameters (the environment is inherited).
//
//   TESTPHONE_MODE     what it does with each command it takes:
//     confirm        replies with code 0 and "OK" (the default)
//     empty          replies with no bytes
//     refuse         replies with code 1 and "OK"
//     silent         never replies
//     hang           sleeps forever inside its handling of the command
//     close          destroys its window right after taking the command
//     size=N         replies N bytes: the confirming record cut or zero-padded
//     flood=N        sends N confirming replies
//     confirm-on=K   confirms only the K-th command; the others are refused
//     late-window=N  opens its window N ms after its start, then confirms
//     hang-once=N    sleeps N ms inside its handling of the first command,
//                    then confirms as usual
//   TESTPHONE_EARLIER  "silent": confirm-on=K stays silent instead of refusing
//   TESTPHONE_REPLY_TO "wparam": replies go to the wParam window, also when
//                      the envelope asked for no reply (dwData 0)
//   TESTPHONE_BUSY     ms of handling no message at all once its window is
//                      open (loading its accounts, a modal wait)
//   TESTPHONE_SLOW     ms inside its handling of every command, before it
//                      replies as its mode says
//   TESTPHONE_STEPS    "NxMS": once its window is open (and its busy time
//                      over), it loads in N steps of MS ms that it posts to
//                      itself one after the other, handling what was sent
//                      to it between two steps
//   TESTPHONE_DEAF_AT  ms since its start from which it handles no message
//                      any more
//   TESTPHONE_RESTART  ms: 300 ms after its window opened it starts
//                      tamblo.exe beside it to restart it with that delay
//                      ("/params=/PHONEID=n /restarted") and ends; a phone
//                      started with /restarted does not do it again
//   TESTPHONE_RESTART_EARLY  ms: the same at its start, before it opens
//                      its window
//   TESTPHONE_RESTART_SWITCH  the switch it writes before n in those
//                      params ("/PHONEID=" when not set, "-PHONEID=", ...)
//   TESTPHONE_SWAP     ms: at the end of its handling of every command it
//                      destroys its window, and opens a new one of the same
//                      title that many ms later (a phone changing its window)
//   TESTPHONE_SWAP_WAITING  ms: it answers the first WM_NULL, handles no
//                      message until one sent to it waits in its queue (the
//                      record that follows), then destroys its window with
//                      that message still waiting, and opens a new one of
//                      the same title that many ms later (a phone changing
//                      its window while a record is on its way to it)
//   TESTPHONE_REPLACE  ms: once its busy time is over, it destroys its window
//                      and opens a new one that many ms later (a loading
//                      window giving way to the main one)
//   TESTPHONE_SINGLE   "1": one copy per title: a copy that finds the
//                      channel's mutex of an earlier copy logs "second copy"
//                      and ends at once
//   TESTPHONE_LINGER   ms its process stays after its window is gone
//   TESTPHONE_HELPERS  N: at its start it starts N copies of its own program
//                      with /helper, as a phone built on a browser engine
//                      starts its renderers: a helper logs "helper", opens
//                      no window and stays 60 s
//   TESTPHONE_WINDOW_ON  the name of an event (the scene's cue): it opens
//                      its window once that event is set (waiting 60 s
//                      at most)
//   TESTPHONE_SPLASH   "1": with late-window=N, a window of another title
//                      ("Quorrel is loading") is up for those N ms
//   TESTPHONE_TRAY     ms: that long after its window opened it closes to
//                      the tray: its window goes, its process and a hidden
//                      tray window stay; a second copy of TESTPHONE_SINGLE
//                      hands over to it ("handed over"), and it opens its
//                      window again
//
// Its title is the channel name for /PHONEID=n (or -PHONEID=n) on its
// command line. It
// appends to testphone.log beside itself, one line per fact:
//   start pid=<pid> phoneid=<n> mode=<mode>
//   cwd <current directory>
//   cmdline <its command line>
//   request <k> t=<ms since start> phoneid=<n> size=<bytes> dwData=<zero|set> wParam=<zero|set> hex=<all bytes>
//     (blocks over 1024 bytes: fnv=<FNV-1a 64 of all bytes> first=<hex of 16 bytes>)
//   reply <k> size=<bytes> count=<replies sent>
//   busy from=<ms since start> to=<ms since start>
//   step <k> from=<ms since start> to=<ms since start>
//   restart asked pid=<pid of the tamblo.exe it started>
//   message waiting  (or: no message waiting)
//   window destroyed
//   window opened
//   second copy
//   handed over
//   helper pid=<pid>
//   to the tray
//   closed
// Each line goes out in one write, under a mutex that all test phones
// share, so that the lines of phones started at once never mix.
#include <windows.h>

#include "ipc/PhoneCommand.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Mode, Earlier, ReplyTo;
long ModeNumber = 0;
DWORD BusyMs = 0, SlowMs = 0;
int PhoneId = 0;
int Requests = 0;
DWORD StartTick = 0;
int Steps = 0;
DWORD StepMs = 0, DeafAt = 0;
std::string RestartDelay, RestartEarly, RestartSwitch;
DWORD SwapMs = 0, SwapWaitingMs = 0, ReplaceMs = 0, LingerMs = 0, TrayMs = 0;
bool Swapping = false, SwappedWaiting = false;
HINSTANCE Instance = nullptr;
const UINT StepMessage = WM_APP + 1;
const UINT SwapMessage = WM_APP + 2;  // to the thread: open the new window
const UINT ShowMessage = WM_APP + 3;  // to the tray window: a second copy handed over
const UINT_PTR DeafTimer = 1, RestartTimer = 2, TrayTimer = 3;

std::string Env(const char* name)
{
    char buf[256] = {};
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

std::string LogPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p = path;
    return p.substr(0, p.find_last_of("\\:") + 1) + "testphone.log";
}

void Log(const std::string& what)
{
    std::string line = what + "\r\n";
    HANDLE turn = CreateMutexA(nullptr, FALSE, "Local\\tamblo-testphone-log");
    if (turn) WaitForSingleObject(turn, 10000);
    for (int attempt = 0; attempt < 100; ++attempt) {
        HANDLE h = CreateFileA(LogPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) { Sleep(10); continue; }
        DWORD put;
        WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
        CloseHandle(h);
        break;
    }
    if (turn) {
        ReleaseMutex(turn);
        CloseHandle(turn);
    }
}

std::string Hex(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string Describe(const unsigned char* p, size_t n)
{
    if (n <= 1024) return "hex=" + Hex(p, n);
    unsigned long long h = 1469598103934665603ULL;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    char fnv[20];
    std::snprintf(fnv, sizeof fnv, "%016llX", h);
    return std::string("fnv=") + fnv + " first=" + Hex(p, 16);
}

std::string ChannelName()
{
    char title[PHONE_CHANNEL_TITLE_SIZE];
    PhoneChannelTitle(title, PhoneId);
    return title;
}

void ReadPhoneId()
{
    std::string cmd = GetCommandLineA();
    std::string upper = cmd;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::string::size_type at = upper.find("PHONEID="); at != std::string::npos; at = upper.find("PHONEID=", at + 1)) {
        if (at > 0 && (upper[at - 1] == '/' || upper[at - 1] == '-')) {
            PhoneId = std::atoi(cmd.c_str() + at + 8);
            return;
        }
    }
}

HWND OpenWindow()
{
    return CreateWindowExA(WS_EX_TOOLWINDOW, "TestPhoneWindow", ChannelName().c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                           nullptr, Instance, nullptr);
}

std::string OwnPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

std::string TrayTitle() { return "tray " + ChannelName(); }

// Goes to the tray: a hidden window of its own stays, the channel's goes.
void ToTheTray(HWND window)
{
    CreateWindowExA(WS_EX_TOOLWINDOW, "TestPhoneWindow", TrayTitle().c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                    Instance, nullptr);
    Swapping = true;
    DestroyWindow(window);
    Swapping = false;
    Log("to the tray");
}

// Starts count copies of this program as its helpers.
void StartHelpers(int count)
{
    for (int i = 0; i < count; ++i) {
        std::string cmd = "\"" + OwnPath() + "\" /helper";
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
}

// Destroys the window without ending the phone; the new one comes from the
// message loop ms later.
void Swap(HWND window, DWORD ms)
{
    Swapping = true;
    DestroyWindow(window);
    Swapping = false;
    Log("window destroyed");
    PostThreadMessageA(GetCurrentThreadId(), SwapMessage, ms, 0);
}

// The confirming record, with code as its code.
std::vector<unsigned char> Record(unsigned char code)
{
    TPhoneCommand r = PhoneConfirmation();
    r.Code = code;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&r);
    return std::vector<unsigned char>(p, p + sizeof r);
}

// Sends count copies of block to target; returns how many went out.
int Reply(HWND self, HWND target, const std::vector<unsigned char>& block, int count)
{
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        COPYDATASTRUCT cds = {0, static_cast<DWORD>(block.size()), block.empty() ? nullptr : (void*)block.data()};
        SendMessageA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(self), reinterpret_cast<LPARAM>(&cds));
        ++sent;
    }
    return sent;
}

void TakeCommand(HWND window, HWND sender, const COPYDATASTRUCT* cds)
{
    const int k = ++Requests;
    const unsigned char* bytes = static_cast<const unsigned char*>(cds->lpData);
    Log("request " + std::to_string(k) + " t=" + std::to_string(GetTickCount() - StartTick) +
        " phoneid=" + std::to_string(PhoneId) + " size=" + std::to_string(cds->cbData) + " dwData=" + (cds->dwData ? "set" : "zero") +
        " wParam=" + (sender ? "set" : "zero") + " " + Describe(bytes ? bytes : (const unsigned char*)"", bytes ? cds->cbData : 0));

    if (SlowMs) Sleep(SlowMs);
    if (Mode == "hang") Sleep(INFINITE);
    if (Mode == "hang-once" && k == 1) Sleep(static_cast<DWORD>(ModeNumber));
    if (Mode == "close") {
        DestroyWindow(window);
        return;
    }
    HWND target = ReplyTo == "wparam" ? sender : reinterpret_cast<HWND>(cds->dwData);
    if (!target) {
        if (SwapMs) Swap(window, SwapMs);
        return;
    }

    std::vector<unsigned char> block = Record(0);
    int count = 1;
    if (Mode == "silent") return;
    if (Mode == "empty") block.clear();
    else if (Mode == "refuse") block = Record(1);
    else if (Mode == "size") block.resize(static_cast<size_t>(ModeNumber), 0);
    else if (Mode == "flood") count = static_cast<int>(ModeNumber);
    else if (Mode == "confirm-on" && k != ModeNumber) {
        if (Earlier == "silent") return;
        block = Record(1);
    }
    int sent = Reply(window, target, block, count);
    Log("reply " + std::to_string(k) + " size=" + std::to_string(block.size()) + " count=" + std::to_string(sent));
    if (SwapMs) Swap(window, SwapMs);
}

// Starts tamblo.exe beside this phone to restart it after delay, and ends
// (its window, when it has one, goes).
void AskForRestart(HWND window, const std::string& delay)
{
    const std::string self = OwnPath();
    const std::string folder = self.substr(0, self.find_last_of("\\") + 1);
    std::string cmd = "\"" + folder + "tamblo.exe\" /restart /pid=" + std::to_string(GetCurrentProcessId()) +
                      " /exe=" + self.substr(folder.size()) + " \"/params=" + RestartSwitch + std::to_string(PhoneId) +
                      " /restarted\" /delay=" + delay;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    DWORD pid = 0;
    if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        pid = pi.dwProcessId;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    Log("restart asked pid=" + std::to_string(pid));
    if (window) DestroyWindow(window);
}

LRESULT CALLBACK PhoneWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case StepMessage: {
        const DWORD from = GetTickCount() - StartTick;
        Sleep(StepMs);
        Log("step " + std::to_string(wParam) + " from=" + std::to_string(from) +
            " to=" + std::to_string(GetTickCount() - StartTick));
        if (static_cast<int>(wParam) < Steps) PostMessageA(window, StepMessage, wParam + 1, 0);
        return 0;
    }
    case WM_TIMER:
        KillTimer(window, wParam);
        if (wParam == DeafTimer) Sleep(INFINITE);
        if (wParam == RestartTimer) AskForRestart(window, RestartDelay);
        if (wParam == TrayTimer) ToTheTray(window);
        return 0;
    case ShowMessage:
        if (!FindWindowA(nullptr, ChannelName().c_str()) && OpenWindow()) Log("window opened");
        return 0;
    case WM_NULL:
        if (SwapWaitingMs && !SwappedWaiting) {
            SwappedWaiting = true;
            ReplyMessage(0);
            const DWORD from = GetTickCount();
            const auto waiting = [] { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; };
            while (!waiting() && GetTickCount() - from < 10000) Sleep(1);
            Log(waiting() ? "message waiting" : "no message waiting");
            Swap(window, SwapWaitingMs);
        }
        return 0;
    case WM_COPYDATA:
        TakeCommand(window, reinterpret_cast<HWND>(wParam), reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        return 1;
    case WM_DESTROY:
        if (!Swapping) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, msg, wParam, lParam);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    StartTick = GetTickCount();
    if (std::string(GetCommandLineA()).find(" /helper") != std::string::npos) {
        Log("helper pid=" + std::to_string(GetCurrentProcessId()));
        Sleep(60000);
        return 0;
    }
    std::string mode = Env("TESTPHONE_MODE");
    if (mode.empty()) mode = "confirm";
    std::string::size_type eq = mode.find('=');
    Mode = mode.substr(0, eq);
    if (eq != std::string::npos) ModeNumber = std::atol(mode.c_str() + eq + 1);
    Earlier = Env("TESTPHONE_EARLIER");
    ReplyTo = Env("TESTPHONE_REPLY_TO");
    BusyMs = std::strtoul(Env("TESTPHONE_BUSY").c_str(), nullptr, 10);
    SlowMs = std::strtoul(Env("TESTPHONE_SLOW").c_str(), nullptr, 10);
    const std::string steps = Env("TESTPHONE_STEPS");
    if (steps.find('x') != std::string::npos) {
        Steps = std::atoi(steps.c_str());
        StepMs = std::strtoul(steps.c_str() + steps.find('x') + 1, nullptr, 10);
    }
    DeafAt = std::strtoul(Env("TESTPHONE_DEAF_AT").c_str(), nullptr, 10);
    if (std::string(GetCommandLineA()).find("/restarted") == std::string::npos) {
        RestartDelay = Env("TESTPHONE_RESTART");
        RestartEarly = Env("TESTPHONE_RESTART_EARLY");
    }
    RestartSwitch = Env("TESTPHONE_RESTART_SWITCH");
    if (RestartSwitch.empty()) RestartSwitch = "/PHONEID=";
    SwapMs = std::strtoul(Env("TESTPHONE_SWAP").c_str(), nullptr, 10);
    SwapWaitingMs = std::strtoul(Env("TESTPHONE_SWAP_WAITING").c_str(), nullptr, 10);
    ReplaceMs = std::strtoul(Env("TESTPHONE_REPLACE").c_str(), nullptr, 10);
    LingerMs = std::strtoul(Env("TESTPHONE_LINGER").c_str(), nullptr, 10);
    TrayMs = std::strtoul(Env("TESTPHONE_TRAY").c_str(), nullptr, 10);
    Instance = instance;
    ReadPhoneId();

    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    Log("start pid=" + std::to_string(GetCurrentProcessId()) + " phoneid=" + std::to_string(PhoneId) + " mode=" + mode);
    Log(std::string("cwd ") + cwd);
    Log(std::string("cmdline ") + GetCommandLineA());

    // Held until the process ends, lingering included.
    HANDLE single = nullptr;
    if (Env("TESTPHONE_SINGLE") == "1") {
        single = CreateMutexA(nullptr, FALSE, ("Local\\testphone-single-" + ChannelName()).c_str());
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            Log("second copy");
            if (HWND tray = FindWindowA("TestPhoneWindow", TrayTitle().c_str())) {
                PostMessageA(tray, ShowMessage, 0, 0);
                Log("handed over");
            }
            return 0;
        }
    }
    StartHelpers(std::atoi(Env("TESTPHONE_HELPERS").c_str()));
    if (!RestartEarly.empty()) {
        Sleep(300);
        AskForRestart(nullptr, RestartEarly);
        return 0;
    }

    WNDCLASSA wc = {};
    wc.lpfnWndProc = PhoneWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = "TestPhoneWindow";
    RegisterClassA(&wc);
    HWND splash = nullptr;
    if (Mode == "late-window" && Env("TESTPHONE_SPLASH") == "1")
        splash = CreateWindowExA(WS_EX_TOOLWINDOW, "TestPhoneWindow", "Quorrel is loading", WS_POPUP, 0, 0, 0, 0,
                                 nullptr, nullptr, instance, nullptr);
    if (Mode == "late-window") Sleep(static_cast<DWORD>(ModeNumber));
    const std::string cue = Env("TESTPHONE_WINDOW_ON");
    if (!cue.empty()) {
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, cue.c_str());
        if (event) {
            WaitForSingleObject(event, 60000);
            CloseHandle(event);
        }
    }
    if (splash) {
        Swapping = true;  // its end ends nothing
        DestroyWindow(splash);
        Swapping = false;
    }
    HWND window = OpenWindow();
    if (!window) return 1;
    if (BusyMs) {
        const DWORD from = GetTickCount() - StartTick;
        Sleep(BusyMs);
        Log("busy from=" + std::to_string(from) + " to=" + std::to_string(GetTickCount() - StartTick));
    }
    if (ReplaceMs) {
        Swapping = true;
        DestroyWindow(window);
        Swapping = false;
        Log("window destroyed");
        Sleep(ReplaceMs);
        window = OpenWindow();
        if (!window) return 1;
        Log("window opened");
    }
    if (Steps > 0) PostMessageA(window, StepMessage, 1, 0);
    if (DeafAt) {
        const DWORD gone = GetTickCount() - StartTick;
        SetTimer(window, DeafTimer, DeafAt > gone ? DeafAt - gone : 1, nullptr);
    }
    if (!RestartDelay.empty()) SetTimer(window, RestartTimer, 300, nullptr);
    if (TrayMs) SetTimer(window, TrayTimer, TrayMs, nullptr);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (!msg.hwnd && msg.message == SwapMessage) {
            Sleep(static_cast<DWORD>(msg.wParam));
            if (OpenWindow()) Log("window opened");
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    Log("closed");
    if (LingerMs) Sleep(LingerMs);
    if (single) CloseHandle(single);
    return 0;
}
