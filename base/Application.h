// The application object: its hidden top-level window, the message pump and
// the last-resort handler for errors that nothing else catches.
#pragma once
#include <stdexcept>
#include <string>

namespace Application {
void Initialize();
void SetTitle(const std::string& title);
// Dispatches the messages waiting for this thread when the pass began, a
// bounded number at most, without waiting for new ones; the caller looks at
// its clock between passes. A quit message is consumed: the program ends by
// itself anyway, and no wait is cut short by it.
void ProcessMessages();
// Runs body; an error escaping it is shown in a task-modal error box and the
// result is 1, otherwise 0.
int Run(void (*body)());
}  // namespace Application
