// The application object: its hidden top-level window, the message pump and
// the last-resort handler for errors that nothing else catches.
#pragma once
#include <stdexcept>
#include <string>

namespace Application {
void Initialize();
void SetTitle(const std::string& title);
// Dispatches every message waiting for this thread, without waiting for new ones.
void ProcessMessages();
// Set once a quit message has been met by the pump.
bool Terminated();
void* Handle();
// Runs body; an error escaping it is shown in a task-modal error box and the
// result is 1, otherwise 0.
int Run(void (*body)());
}  // namespace Application
