// Stand-ins for the other side of an exchange inside the test process: a
// phone window on a thread of its own (so sends cross threads as they cross
// processes), a send from another thread, and a watch on the windows made.
#pragma once
#include <windows.h>

#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace ipctest {

// A window title no other test and no other run uses.
std::string UniqueTitle(const std::string& name);

// One WM_COPYDATA as the phone took it.
struct TEnvelope {
    HWND Self = nullptr;     // the phone's window
    HWND From = nullptr;     // wParam
    ULONG_PTR DwData = 0;    // the reply address, 0 for none
    std::string Bytes;       // cbData bytes at lpData
    bool NullData = false;   // lpData was null
    std::string FromClass;   // class name of the wParam window
    DWORD FromThread = 0;    // thread owning the wParam window
};

// Sends one WM_COPYDATA carrying bytes; what the receiver answered.
LRESULT SendCopyData(HWND to, HWND from, const std::string& bytes);

// A top-level window titled title on a thread of its own, recording every
// WM_COPYDATA and running onCommand (on its thread, inside the handling).
class TThreadPhone {
public:
    using TAction = std::function<void(TThreadPhone& phone, const TEnvelope& envelope)>;
    TThreadPhone(const std::string& title, TAction onCommand = nullptr);
    ~TThreadPhone();
    HWND Window() const { return Hwnd; }
    std::vector<TEnvelope> Taken();
    // Every WM_NULL and WM_COPYDATA, in the order the phone took them.
    std::vector<UINT> Seen();
    // From any thread: the phone handles no message for ms from now on.
    void Stall(DWORD ms);
    // From another thread: returns once the phone handled a message sent
    // now, so every one this thread sent before it was handled or withdrawn
    // (sent messages are taken in the order they came); not among Seen().
    void Settle();

    // For actions, on the phone's thread:
    // runs work after the current handling has returned (posted to itself).
    void Later(std::function<void()> work);
    // blocks until the phone is destroyed (a phone that hangs in its handling).
    void HangUntilReleased() { WaitForSingleObject(Released, 60000); }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    void Run(const std::string& title);

    TAction OnCommand;
    HWND Hwnd = nullptr;
    HANDLE Ready = nullptr;
    HANDLE Released = nullptr;
    HANDLE Stalled = nullptr;
    DWORD ThreadId = 0;
    std::mutex Lock;
    std::vector<TEnvelope> Envelopes;
    std::vector<UINT> Messages;
    std::queue<std::function<void()>> Work;
    std::thread Thread;
};

// SendMessageA(window, ...) from a new thread while this thread pumps, so
// the message crosses threads; the sender's result.
LRESULT SendFromAnotherThread(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// The "TMyUtilWindow" windows this thread makes while a watch is alive.
class TWindowWatch {
public:
    TWindowWatch();
    ~TWindowWatch();
    std::vector<HWND> Made() const { return Windows; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    HHOOK Handle = nullptr;
    std::vector<HWND> Windows;
};

}  // namespace ipctest
