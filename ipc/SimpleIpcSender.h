// Delivers one block of bytes to a window found by its title, with
// WM_COPYDATA, and collects the one block the window sends back.
#pragma once
#include <cstdint>
#include <string>

#include "MyWindowHelper.h"
#include "base/MemoryStream.h"

enum : uint8_t {
    IpcDelivered = 0,  // sent, the target stayed and, when wanted, replied
    IpcNoWindow = 1,   // no window with that title, or it went before the end
    IpcNoTitle = 2,    // nothing attempted
    IpcGaveUp = 3,     // the target did not take the block or reply in time
};

// Bounds of one exchange, in milliseconds.
const uint32_t IpcSendTimeout = 5000;
const uint32_t IpcReplyTimeout = 5000;

class TSimpleIpcSender {
public:
    // One exchange; a sender serves exactly one Send.
    uint8_t Send(const std::string& title, const TMemoryStream* data, TMemoryStream* reply);

private:
    void WndProc(TMessage& msg);

    void* Window = nullptr;
    std::string TargetTitle;
    const TMemoryStream* Data = nullptr;
    TMemoryStream* Reply = nullptr;
    bool ReplyReceived = false;
};

// One fresh sender per exchange; without a reply stream no reply is asked for.
uint8_t IpcSend(const std::string& title, const TMemoryStream* data, TMemoryStream* reply);
