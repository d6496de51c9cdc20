// Hidden utility windows whose messages all go to a handler of their owner.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// One message as a handler sees it; Result starts at 0 and is what the
// window procedure returns.
struct TMessage {
    uint32_t Msg;
    uintptr_t WParam;
    intptr_t LParam;
    intptr_t Result;
};

using TWindowHandler = std::function<void(TMessage&)>;

// Makes a hidden top-level window of the class "TMyUtilWindow" and binds the
// handler to it (none: the window keeps the default procedure). 0 on failure.
void* AllocateUtilWindow(const std::string& title, const TWindowHandler& handler);
// Unbinds the handler, then destroys the window; its destruction messages
// never reach the handler.
void DeallocateUtilWindow(void* window);
