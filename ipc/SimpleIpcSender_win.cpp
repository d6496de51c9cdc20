// The WM_COPYDATA exchange: search for the window, wait until its thread
// handles messages, one send, then pump and sleep 1 ms per pass until the
// reply. The send's result is read first: a block that the target took is
// never sent again, whatever becomes of its window; a window that went
// before it took the block is searched for again.
#include <windows.h>

#include <algorithm>

#include "SimpleIpcSender.h"

#include "base/Application.h"
#include "base/Bounds.h"

namespace {
enum class TWake { Awake, Deaf, Gone };

// Whether the target's thread handles messages: it answers a WM_NULL within
// waitMs. Not SMTO_ABORTIFHUNG: that gives up at once on a thread that has
// asked for no message for 5 s, which is just the phone that is busy for a
// while. A refusal other than the timeout (a message filter that lets only
// WM_COPYDATA through) says nothing about the thread: the block goes out.
// A window that went meanwhile (a phone replacing it) answered nothing.
TWake Wakes(HWND target, DWORD waitMs)
{
    DWORD_PTR answer = 0;
    SetLastError(0);
    const bool answered = SendMessageTimeoutA(target, WM_NULL, 0, 0, SMTO_NORMAL, waitMs, &answer) != 0;
    const bool timedOut = !answered && GetLastError() == ERROR_TIMEOUT;
    if (!IsWindow(target)) return TWake::Gone;
    return timedOut ? TWake::Deaf : TWake::Awake;
}
}  // namespace

// Every wait takes one reading of what is left of the caller's bound, and
// none is given 0, which SendMessageTimeoutA may take for "without end": a
// bound used up before a wait ends the exchange with IpcOutOfTime.
uint8_t TSimpleIpcSender::Send(const std::string& title, const TMemoryStream* data, TMemoryStream* reply,
                               const TDeadline& bound)
{
    TargetTitle = title;
    Data = data;
    Reply = reply;
    if (TargetTitle.empty()) return IpcNoTitle;

    Window = AllocateUtilWindow("", [this](TMessage& m) { WndProc(m); });
    if (!Window) return IpcNoOwnWindow;  // no reply address to offer

    uint8_t result;
    const TDeadline wake = bound.Sooner(WakeBound);
    // Once a window went before it took the block: how long its title is
    // looked for again (a phone replacing its window opens the new one).
    TDeadline comeBack(0);
    for (;;) {
        HWND target = FindWindowA(nullptr, TargetTitle.c_str());
        if (!target) {
            const uint32_t wait = std::min(comeBack.Left(), wake.LeftAtMost(WindowPollDelay));
            if (wait == 0) { result = IpcNoWindow; break; }
            Application::ProcessMessages();
            Sleep(std::min<uint32_t>(wait, 10));
            continue;
        }
        const uint32_t wakeMs = wake.Left();
        if (wakeMs == 0) { result = bound.Left() == 0 ? IpcOutOfTime : IpcNotTaken; break; }
        const TWake awake = Wakes(target, wakeMs);
        if (awake == TWake::Deaf) { result = IpcNotTaken; break; }
        if (awake == TWake::Gone) comeBack = TDeadline(ReplacedWindowWait);
        if (awake == TWake::Awake) {
            // The target handled a message just now. The record waits as
            // long as the WM_NULL may have: untaken when the wait ends, it
            // would be withdrawn, so a shorter wait would lose it to a phone
            // that turns to the next of its queued steps first.
            const uint32_t takenMs = bound.LeftAtMost(WakeBound);
            if (takenMs == 0) { result = IpcOutOfTime; break; }
            COPYDATASTRUCT cds;
            cds.dwData = Reply ? reinterpret_cast<ULONG_PTR>(Window) : 0;
            cds.cbData = Data ? static_cast<DWORD>(Data->Size()) : 0;
            cds.lpData = Data ? const_cast<char*>(Data->Memory()) : nullptr;
            DWORD_PTR answer = 0;
            SetLastError(0);
            // Not SMTO_BLOCK: a reply sent from inside the target's handling
            // must reach our window while we wait here.
            const bool taken = SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(Window),
                                                   reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, takenMs, &answer) != 0;
            const DWORD error = GetLastError();
            // Taken and handled: the target has the block, also when its
            // window is gone by now (a phone that changes its window).
            if (taken) {
                result = Reply ? AwaitReply(bound.Sooner(ReplyBound)) : static_cast<uint8_t>(IpcDelivered);
                break;
            }
            // A timeout: the target took the block and is inside its
            // handling, or handled no message for the wake bound; either
            // way no second copy may follow.
            if (error == ERROR_TIMEOUT) { result = IpcTakenNoReply; break; }
            // Any other refusal by a window that is there (a message
            // filter) left the block untaken.
            if (IsWindow(target)) { result = IpcNotTaken; break; }
            // The window went before it took the block: nothing was sent,
            // and the window there now, or soon, is asked.
            comeBack = TDeadline(ReplacedWindowWait);
        }
        Application::ProcessMessages();
        Sleep(1);
    }
    DeallocateUtilWindow(Window);
    return result;
}

// After a block that was taken: the reply, within the bound, wherever it
// comes from; the target's window is no longer looked at.
uint8_t TSimpleIpcSender::AwaitReply(const TDeadline& replyWait)
{
    for (;;) {
        if (ReplyReceived) return IpcDelivered;
        const uint32_t left = replyWait.LeftAtMost(1);
        if (left == 0) return IpcTakenNoReply;
        Application::ProcessMessages();
        Sleep(left);
    }
}
void TSimpleIpcSender::WndProc(TMessage& msg)
{
    switch (msg.Msg) {
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
        msg.Result = 1;
        break;
    case WM_COPYDATA: {
        const COPYDATASTRUCT* cds = reinterpret_cast<const COPYDATASTRUCT*>(msg.LParam);
        if (Reply) {
            Reply->Clear();
            if (cds && cds->cbData && cds->lpData) Reply->Write(cds->lpData, cds->cbData);
            Reply->Position = 0;
        }
        ReplyReceived = true;
        break;
    }
    default:
        msg.Result = DefWindowProcA(static_cast<HWND>(Window), msg.Msg, msg.WParam, msg.LParam);
    }
}

uint8_t IpcSend(const std::string& title, const TMemoryStream* data, TMemoryStream* reply, const TDeadline& bound)
{
    TSimpleIpcSender sender;
    return sender.Send(title, data, reply, bound);
}
