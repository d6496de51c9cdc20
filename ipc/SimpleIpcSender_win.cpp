// The WM_COPYDATA exchange: search before every decision, wait until the
// target handles messages, one send, then pump and sleep 1 ms per pass until
// the reply or the end of the target.
#include <windows.h>

#include <algorithm>

#include "SimpleIpcSender.h"

#include "base/Application.h"
#include "base/Bounds.h"

namespace {
// Whether the target's thread handles messages: it answers a WM_NULL within
// waitMs. Not SMTO_ABORTIFHUNG: that gives up at once on a thread that has
// asked for no message for 5 s, which is just the phone that is busy for a
// while. A refusal other than the timeout (a message filter that lets only
// WM_COPYDATA through) says nothing about the thread: the block goes out.
bool Wakes(HWND target, DWORD waitMs)
{
    DWORD_PTR answer = 0;
    SetLastError(0);
    if (SendMessageTimeoutA(target, WM_NULL, 0, 0, SMTO_NORMAL, waitMs, &answer)) return true;
    return GetLastError() != ERROR_TIMEOUT;
}
}  // namespace

// Every wait is cut to what is left of the caller's bound, and none is given
// 0, which SendMessageTimeoutA may take for "without end": a bound used up
// before a wait ends the exchange with IpcOutOfTime.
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
    bool sent = false;
    TDeadline wake = bound.Sooner(WakeBound), replyWait = bound;
    for (;;) {
        HWND target = FindWindowA(nullptr, TargetTitle.c_str());
        if (!target) { result = IpcNoWindow; break; }
        if (!sent) {
            // A target that vanished meanwhile shows at the next search.
            if (wake.Reached()) { result = IpcOutOfTime; break; }
            if (!Wakes(target, wake.Left())) {
                if (IsWindow(target)) { result = IpcNotTaken; break; }
                continue;
            }
            // The target handled a message just now. The record waits as
            // long as the WM_NULL may have: untaken when the wait ends, it
            // would be withdrawn, so a shorter wait would lose it to a phone
            // that turns to the next of its queued steps first.
            const TDeadline taken = bound.Sooner(WakeBound);
            if (taken.Reached()) { result = IpcOutOfTime; break; }
            COPYDATASTRUCT cds;
            cds.dwData = Reply ? reinterpret_cast<ULONG_PTR>(Window) : 0;
            cds.cbData = Data ? static_cast<DWORD>(Data->Size()) : 0;
            cds.lpData = Data ? const_cast<char*>(Data->Memory()) : nullptr;
            DWORD_PTR answer = 0;
            SetLastError(0);
            // Not SMTO_BLOCK: a reply sent from inside the target's handling
            // must reach our window while we wait here.
            LRESULT ok = SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(Window),
                                             reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, taken.Left(), &answer);
            const DWORD error = GetLastError();
            sent = true;
            replyWait = bound.Sooner(ReplyBound);
            // A timeout: the target took the block and is inside its
            // handling, or handled no message for the wake bound; either
            // way no second copy may follow. Any other refusal (a message
            // filter) left the block untaken.
            if (!ok && IsWindow(target)) {
                result = error == ERROR_TIMEOUT ? IpcTakenNoReply : IpcNotTaken;
                break;
            }
        } else {
            if (!Reply || ReplyReceived) { result = IpcDelivered; break; }
            if (replyWait.Reached()) { result = IpcTakenNoReply; break; }
        }
        Application::ProcessMessages();
        Sleep(1);
    }
    DeallocateUtilWindow(Window);
    return result;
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
