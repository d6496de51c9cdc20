// The WM_COPYDATA exchange: search before every decision, one send, then
// pump and sleep 1 ms per pass until the reply or the end of the target.
#include <windows.h>

#include "SimpleIpcSender.h"

#include "base/Application.h"

uint8_t TSimpleIpcSender::Send(const std::string& title, const TMemoryStream* data, TMemoryStream* reply)
{
    TargetTitle = title;
    Data = data;
    Reply = reply;
    if (TargetTitle.empty()) return IpcNoTitle;

    Window = AllocateUtilWindow("", [this](TMessage& m) { WndProc(m); });
    if (!Window) return IpcNoWindow;  // no reply address to offer

    uint8_t result;
    bool sent = false;
    DWORD sentAt = 0;
    for (;;) {
        HWND target = FindWindowA(nullptr, TargetTitle.c_str());
        if (!target) { result = IpcNoWindow; break; }
        if (!sent) {
            COPYDATASTRUCT cds;
            cds.dwData = Reply ? reinterpret_cast<ULONG_PTR>(Window) : 0;
            cds.cbData = Data ? static_cast<DWORD>(Data->Size()) : 0;
            cds.lpData = Data ? const_cast<char*>(Data->Memory()) : nullptr;
            DWORD_PTR answer = 0;
            // Not SMTO_BLOCK: a reply sent from inside the target's handling
            // must reach our window while we wait here.
            LRESULT ok = SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(Window),
                                             reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, IpcSendTimeout,
                                             &answer);
            sent = true;
            sentAt = GetTickCount();
            // A target that vanished shows at the next search; one that is
            // still there did not take the block in time.
            if (!ok && IsWindow(target)) { result = IpcGaveUp; break; }
        } else {
            if (!Reply || ReplyReceived) { result = IpcDelivered; break; }
            if (GetTickCount() - sentAt >= IpcReplyTimeout) { result = IpcGaveUp; break; }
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

uint8_t IpcSend(const std::string& title, const TMemoryStream* data, TMemoryStream* reply)
{
    TSimpleIpcSender sender;
    return sender.Send(title, data, reply);
}
