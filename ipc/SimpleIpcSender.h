// Delivers one block of bytes to a window found by its title, with
// WM_COPYDATA, and collects the one block the window sends back.
#pragma once
#include <cstdint>
#include <string>

#include "MyWindowHelper.h"
#include "base/Deadline.h"
#include "base/MemoryStream.h"

enum : uint8_t {
    IpcDelivered = 0,     // taken by the target and, when wanted, replied to
    IpcNoWindow = 1,      // no window with that title: nothing was taken
    IpcNoTitle = 2,       // nothing attempted
    IpcNotTaken = 3,      // the target never took the block: it handled no message within the wake
                          // bound, or its message filter refused the block
    IpcTakenNoReply = 4,  // the target may have taken the block, and did not return or reply within the bounds
    IpcNoOwnWindow = 5,   // our reply window could not be made: nothing sent
    IpcOutOfTime = 6,     // the caller's deadline was reached: nothing more was tried or waited for
};

class TSimpleIpcSender {
public:
    // One exchange, over by the deadline; a sender serves exactly one Send.
    uint8_t Send(const std::string& title, const TMemoryStream* data, TMemoryStream* reply,
                 const TDeadline& bound = TDeadline::Never());

private:
    void WndProc(TMessage& msg);
    uint8_t AwaitReply(const TDeadline& replyWait);

    void* Window = nullptr;
    std::string TargetTitle;
    const TMemoryStream* Data = nullptr;
    TMemoryStream* Reply = nullptr;
    bool ReplyReceived = false;
};

// One fresh sender per exchange; without a reply stream no reply is asked for.
uint8_t IpcSend(const std::string& title, const TMemoryStream* data, TMemoryStream* reply,
                const TDeadline& bound = TDeadline::Never());
