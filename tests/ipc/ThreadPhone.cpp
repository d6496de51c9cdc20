// The phone thread, the cross-thread send and the window watch of the IPC tests.
#include "ThreadPhone.h"

#include <atomic>
#include <stdexcept>

namespace ipctest {

namespace {
const char PhoneClass[] = "TambloIpcTestPhone";
const UINT RunLaterMsg = WM_APP + 1;
const UINT StallMsg = WM_APP + 2;
const UINT SettleMsg = WM_APP + 3;
// A hook procedure gets no context pointer, so Hook finds its watch here; only one watch may live
// at a time.
TWindowWatch* ActiveWatch = nullptr;
}  // namespace

// The process id keeps parallel runs apart, while the same name gives the same title again within
// one run.
std::string UniqueTitle(const std::string& name)
{
    return "tamblo ipc test " + name + " " + std::to_string(GetCurrentProcessId());
}

LRESULT SendCopyData(HWND to, HWND from, const std::string& bytes)
{
    COPYDATASTRUCT cds = {0, static_cast<DWORD>(bytes.size()), bytes.empty() ? nullptr : const_cast<char*>(bytes.data())};
    return SendMessageA(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&cds));
}

TThreadPhone::TThreadPhone(const std::string& title, TAction onCommand) : OnCommand(std::move(onCommand))
{
    Ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Auto-reset, unlike the other two: each Stall consumes its own signal, so the next one waits
    // afresh.
    Stalled = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Thread = std::thread([this, title] { Run(title); });
    WaitForSingleObject(Ready, 10000);
    if (!Hwnd) throw std::runtime_error("the test phone has no window");
}

TThreadPhone::~TThreadPhone()
{
    // Released is set before the join, since a handler waiting on it could not return to the
    // message loop and meet WM_QUIT.
    SetEvent(Released);
    PostThreadMessageA(ThreadId, WM_QUIT, 0, 0);
    Thread.join();
    CloseHandle(Ready);
    CloseHandle(Released);
    CloseHandle(Stalled);
}

std::vector<TEnvelope> TThreadPhone::Taken()
{
    std::lock_guard<std::mutex> hold(Lock);
    return Envelopes;
}

std::vector<UINT> TThreadPhone::Seen()
{
    std::lock_guard<std::mutex> hold(Lock);
    return Messages;
}

// Returns once the phone thread has begun its sleep, not when it ends: after Stall(2000), a send
// bounded at 500 ms runs out while the phone still sleeps.
void TThreadPhone::Stall(DWORD ms)
{
    PostMessageA(Hwnd, StallMsg, ms, 0);
    WaitForSingleObject(Stalled, 5000);
}

void TThreadPhone::Settle()
{
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(Hwnd, SettleMsg, 0, 0, SMTO_NORMAL, 60000, &answer);
}

// Work has no lock, so call this from the phone's own thread, as a handler does. Being posted, the
// work runs only after that handler has returned and its sender has been answered.
void TThreadPhone::Later(std::function<void()> work)
{
    Work.push(std::move(work));
    PostMessageA(Hwnd, RunLaterMsg, 0, 0);
}

void TThreadPhone::Run(const std::string& title)
{
    HINSTANCE module = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = module;
    wc.lpszClassName = PhoneClass;
    RegisterClassA(&wc);  // fails harmlessly once a phone has registered it
    HWND w = CreateWindowExA(WS_EX_TOOLWINDOW, PhoneClass, title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             module, nullptr);
    SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ThreadId = GetCurrentThreadId();
    Hwnd = w;
    // Signalled even when creation failed, so the constructor sees the null Hwnd at once instead
    // of after 10 s. Hwnd and ThreadId must be set before it.
    SetEvent(Ready);
    if (!w) return;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    // A handler may already have destroyed the window.
    if (IsWindow(w)) DestroyWindow(w);
}

LRESULT CALLBACK TThreadPhone::Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    TThreadPhone* phone = reinterpret_cast<TThreadPhone*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!phone) return DefWindowProcA(window, msg, wParam, lParam);
    if (msg == WM_NULL || msg == WM_COPYDATA) {
        // Recorded before any handling, so a message whose handler hangs still counts as seen.
        std::lock_guard<std::mutex> hold(phone->Lock);
        phone->Messages.push_back(msg);
    }
    if (msg == StallMsg) {
        SetEvent(phone->Stalled);
        Sleep(static_cast<DWORD>(wParam));
        return 0;
    }
    if (msg == WM_COPYDATA) {
        const COPYDATASTRUCT* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        TEnvelope e;
        e.Self = window;
        e.From = reinterpret_cast<HWND>(wParam);
        e.DwData = cds->dwData;
        e.NullData = cds->lpData == nullptr;
        // Copied, because the sender's block is valid only while this message is handled.
        if (cds->lpData) e.Bytes.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        char name[64] = {};
        GetClassNameA(e.From, name, sizeof name);
        e.FromClass = name;
        e.FromThread = GetWindowThreadProcessId(e.From, nullptr);
        {
            // The lock ends before OnCommand runs, so Taken and Seen can be called while a handler
            // hangs or waits for its reply.
            std::lock_guard<std::mutex> hold(phone->Lock);
            phone->Envelopes.push_back(e);
        }
        if (phone->OnCommand) phone->OnCommand(*phone, e);
        return 1;
    }
    if (msg == RunLaterMsg) {
        while (!phone->Work.empty()) {
            std::function<void()> work = std::move(phone->Work.front());
            phone->Work.pop();
            work();
        }
        return 0;
    }
    return DefWindowProcA(window, msg, wParam, lParam);
}

// For a window of the calling thread: the loop keeps retrieving messages, as PeekMessageA is what
// lets the other thread's send be handled here.
LRESULT SendFromAnotherThread(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::atomic<bool> done(false);
    LRESULT result = 0;
    std::thread sender([&] {
        result = SendMessageA(window, msg, wParam, lParam);
        done = true;
    });
    while (!done) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        Sleep(1);
    }
    sender.join();
    return result;
}

TWindowWatch::TWindowWatch()
{
    ActiveWatch = this;
    Handle = SetWindowsHookExA(WH_CBT, Hook, nullptr, GetCurrentThreadId());
    if (!Handle) throw std::runtime_error("cannot watch window creation");
}

TWindowWatch::~TWindowWatch()
{
    UnhookWindowsHookEx(Handle);
    ActiveWatch = nullptr;
}

LRESULT CALLBACK TWindowWatch::Hook(int code, WPARAM wParam, LPARAM lParam)
{
    // The hook covers this thread alone. Handles are kept after their windows are gone, so a test
    // can check that they were destroyed.
    if (code == HCBT_CREATEWND && ActiveWatch) {
        HWND w = reinterpret_cast<HWND>(wParam);
        char name[64] = {};
        GetClassNameA(w, name, sizeof name);
        if (lstrcmpA(name, "TMyUtilWindow") == 0) ActiveWatch->Windows.push_back(w);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace ipctest
