// Restart mode: wait for the phone's process to end, wait the delay, start
// the phone again from this program's folder.
#include <windows.h>

#include "Roads.h"
#include "Trace.h"
#include "base/Application.h"
#include "options/MyGetOpts.h"
#include "tools/CommonTools.h"

const DWORD RestartPollInterval = 100;

void RunRestart()
{
    const int32_t pid = GetOptionInt("pid", 0);
    const std::string exe = GetOptionStr("exe", "");
    const std::string params = GetOptionStr("params", "");
    const std::string parent = GetParentExeName();
    const int32_t delay = GetOptionInt("delay", 0);
    Trace("restart pid " + std::to_string(pid) + ", exe \"" + Printable(exe) + "\", params \"" + Printable(params) +
          "\", delay " + std::to_string(delay) + ", parent \"" + Printable(parent) + "\"");

    if (!parent.empty() && !SameTextAscii(parent, exe)) {
        Trace("refused: started by another program");
        return;
    }
    if (pid == 0) {
        Trace("refused: no pid");
        return;
    }
    const std::string path = ProgramFolder() + exe;
    while (IsProcessRunning(static_cast<uint32_t>(pid))) {
        Sleep(RestartPollInterval);
        Application::ProcessMessages();
    }
    Trace("process " + std::to_string(pid) + " has ended");
    if (delay > 0) Sleep(static_cast<DWORD>(delay));
    uint32_t started = RunProcess(path, params, "", false);
    Trace("started \"" + Printable(path) + "\", pid " + std::to_string(started));
}
