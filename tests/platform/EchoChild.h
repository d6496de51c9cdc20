// Running the echo child of the process tests and reading what it reported.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "tests/e2e/Harness.h"

namespace platform {

struct TEchoReport {
    bool Found = false;  // false: no report came in time
    uint32_t Pid = 0;
    std::string CommandLine, CurrentDir, Parent;
};

// Copies a child program built beside the running test program (echo_child.exe
// unless named) into folder and returns its new path.
std::string PlaceChild(const std::string& folder, const std::string& name = "echo_child.exe");
// Points ECHO_CHILD_OUT (inherited by every child started afterwards) at a
// new report file in folder and returns that file's path.
std::string ExpectEchoReport(const std::string& folder, const std::string& name = "echo.txt");
// Waits at most timeoutMs for the report file and reads it.
TEchoReport ReadEchoReport(const std::string& path, DWORD timeoutMs = 20000);
using e2e::OwnExeName;

}  // namespace platform
