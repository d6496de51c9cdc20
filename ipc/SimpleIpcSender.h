// Delivers one block of bytes to a window found by its title, with
// WM_COPYDATA, and collects the one block the window sends back.
#pragma once
#include <cstdint>
#include <string>

#include "MyWindowHelper.h"
#include "base/MemoryStream.h"

enum : uint8_t {
    IpcDelivered = 0,     // sent, the target stayed and, when wanted, replied
    IpcNoWindow = 1,      // no window with that title, or it went before the end
    IpcNoTitle = 2,       // nothing attempted
    IpcNotTaken = 3,      // the target never took the block: it handled no message within the wake
                          // bound, or its message filter refused the block
    IpcTakenNoReply = 4,  // the target took the block and did not return or reply within the bounds
    IpcNoOwnWindow = 5,   // our reply window could not be made: nothing sent
};

// Bounds of one exchange, in milliseconds. The wake bound is how long a
// target may handle no message at all before it is sent the block; a block
// that the target did not take in time is withdrawn by the system, so only
// a harmless WM_NULL ever waits that long.
const uint32_t IpcWakeTimeout = 25000;
const uint32_t IpcSendTimeout = 5000;
const uint32_t IpcReplyTimeout = 5000;
// No bound of the caller's: the exchange keeps only the three above.
const uint32_t IpcNoBound = 0xFFFFFFFF;

class TSimpleIpcSender {
public:
    // One exchange, over within boundMs; a sender serves exactly one Send.
    uint8_t Send(const std::string& title, const TMemoryStream* data, TMemoryStream* reply,
                 uint32_t boundMs = IpcNoBound);

private:
    void WndProc(TMessage& msg);

    void* Window = nullptr;
    std::string TargetTitle;
    const TMemoryStream* Data = nullptr;
    TMemoryStream* Reply = nullptr;
    bool ReplyReceived = false;
};

// One fresh sender per exchange; without a reply stream no reply is asked for.
uint8_t IpcSend(const std::string& title, const TMemoryStream* data, TMemoryStream* reply,
                uint32_t boundMs = IpcNoBound);
