// Restart mode: wait for the phone's process to end, wait the delay, start
// the phone again from this program's folder.
#include <windows.h>

#include "PhoneStart_win.h"
#include "RunModes.h"
#include "UrlCommands.h"
#include "base/Application.h"
#include "base/Bounds.h"
#include "base/Files.h"
#include "base/Handle_win.h"
#include "base/Text_win.h"
#include "options/MyGetOpts_win.h"
#include "tools/CommonTools_win.h"
#include "trace/Trace.h"

namespace {
// Ids are reused: the handle taken at the start stays with the phone's own
// process, whatever process gets its id later. Messages are pumped while it
// waits, and the wait wakes at least every poll interval.
bool WaitForHandle(HANDLE process)
{
    for (;;) {
        DWORD r = MsgWaitForMultipleObjectsEx(1, &process, RestartPollInterval, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r == WAIT_OBJECT_0) return true;
        if (r == WAIT_FAILED) return false;
        Application::ProcessMessages();
    }
}

// For an id that could not be opened: the process list, every poll interval.
void WaitWhileListed(uint32_t pid)
{
    while (IsProcessRunning(pid)) {
        Sleep(RestartPollInterval);
        Application::ProcessMessages();
    }
}

// The started phone's pid, or why nothing was started.
void TraceStarted(const std::string& path, uint32_t pid, uint32_t error)
{
    if (pid != 0) Trace("started \"" + Printable(path) + "\", pid " + std::to_string(pid));
    else Trace("could not start \"" + Printable(path) + "\": " + StartErrorText(error) + "; nothing is started");
}
}  // namespace

void RunRestart()
{
    const int32_t pid = GetOptionInt("pid", 0);
    THandle process(pid != 0 ? OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)) : nullptr);
    const std::string exe = GetOptionStr("exe", "");
    const std::string params = GetOptionStr("params", "");
    const std::string parent = GetParentExeName();
    const int32_t delay = GetOptionInt("delay", 0);
    Trace("restart pid " + std::to_string(pid) + ", exe \"" + Printable(exe) + "\", params \"" + Printable(params) +
          "\", delay " + std::to_string(delay) + ", parent \"" + Printable(parent) + "\"");

    // Only a program lying beside this one is restarted: with the parent
    // gone the parent test is skipped, and a path in exe would start
    // anything on the machine.
    if (!IsBareFileName(exe, AnsiCharNext)) {
        Trace("refused: exe is not a bare file name");
        return;
    }
    if (!parent.empty() && !SameTextAscii(parent, exe)) {
        Trace("refused: started by another program");
        return;
    }
    if (pid == 0) {
        Trace("refused: no pid");
        return;
    }
    const std::string path = ProgramFolder() + Utf8OfAnsi(exe);
    if (!process.IsOpen() || !WaitForHandle(process.Get())) {
        Trace("waiting by the process list");
        WaitWhileListed(static_cast<uint32_t>(pid));
    }
    // What ran before the phone ended (its helpers, a copy left) holds
    // nothing of its restart.
    const uint64_t ended = SystemTimeNow();
    Trace("process " + std::to_string(pid) + " has ended");
    if (delay > 0) Sleep(static_cast<DWORD>(delay));

    // A click in the meantime may have started the phone: the restart takes
    // part in the channel's start lock as a call run does, and holds it until
    // its phone's window is there, so that one phone comes of the two. A
    // channel that the parameters do not tell takes part in no lock.
    int32_t phoneId = 0;
    if (!PhoneIdOfParams(params, AnsiCharNext, SameOptionText, phoneId)) {
        Trace("no channel in the params: no start lock");
        uint32_t error = 0;
        const uint32_t started = RunProcess(path, params, "", false, nullptr, nullptr, &error);
        TraceStarted(path, started, error);
        return;
    }
    const std::string channel = ChannelNameOf(phoneId);
    TStartLock lock;
    if (lock.Take(channel, path, TDeadline(CallBound), ended) == TStartLockOutcome::WindowCame) {
        Trace("phone window there, no start");
        return;
    }
    THandle phone;
    uint32_t error = 0;
    const uint32_t started = StartMarkedPhone(channel, path, params, phone, &error);
    TraceStarted(path, started, error);
    // The wait for the started phone's window has its own time.
    if (phone.IsOpen() && WaitForPhoneWindow(channel, phone.Get(), TDeadline(CallBound))) Trace("phone window there");
}
