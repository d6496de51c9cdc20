// Delivery of the request to the running phone, and the phone start when a
// call finds no phone: the started phone is asked as soon as its window is
// up, and then on the ten fixed tries, until it confirms. A phone that is
// busy for a while is waited for and gets the request once; one phone
// start per channel at a time.
#include <windows.h>

#include <algorithm>

#include "Roads.h"
#include "Trace.h"
#include "base/Files.h"
#include "base/Handle.h"
#include "ipc/SimpleIpcSender.h"
#include "tools/CommonTools.h"

const int PhoneTries = 10;
const DWORD FirstTryDelay = 5500;
const DWORD NextTryDelay = 500;
// How often a started phone's window is looked for before the first fixed try.
const DWORD WindowPollDelay = 50;
// How long a run waits for another run's phone start on the same channel:
// about the first try's wait and the tries.
const DWORD StartLockWait = 15000;
// Every call run ends within this from its start, whatever the phone does.
const DWORD CallBound = 55000;

namespace {
enum class TAnswer { Confirmed, Refused, NoWindow, Ended };

DWORD RunBegun = 0;

// What is left of the call's bound.
DWORD CallTimeLeft()
{
    DWORD gone = GetTickCount() - RunBegun;
    return gone < CallBound ? CallBound - gone : 0;
}

// Time left until the first fixed try, due FirstTryDelay after the start.
DWORD TimeLeft(DWORD started)
{
    DWORD gone = GetTickCount() - started;
    return gone < FirstTryDelay ? FirstTryDelay - gone : 0;
}

// Whether a send's result ends the road, with the reason traced. A window
// that is there ends it whenever its phone has the request or may still
// take it: a second copy, or a second phone beside it, would give the
// request twice. Our own reply window missing says nothing about the phone
// and starts none.
bool EndsTheRoad(uint8_t result)
{
    switch (result) {
    case IpcNotTaken: Trace("phone not handling messages, not sent"); return true;
    case IpcTakenNoReply: Trace("phone busy, not sent again"); return true;
    case IpcNoOwnWindow: Trace("no reply window of our own, nothing sent"); return true;
    case IpcNoTitle: return true;
    default: return false;  // delivered, or no phone window
    }
}

// One send without a reply stream.
uint8_t Tell(const TUrlRoad& road, TMemoryStream& request)
{
    request.Position = 0;
    uint8_t result = IpcSend(road.ChannelName, &request, nullptr, CallTimeLeft());
    Trace("send " + std::to_string(result));
    return result;
}

// One send with a reply stream.
TAnswer Ask(const TUrlRoad& road, TMemoryStream& request, TMemoryStream& reply, const std::string& name)
{
    reply.Clear();
    request.Position = 0;
    uint8_t result = IpcSend(road.ChannelName, &request, &reply, CallTimeLeft());
    bool confirmed = result == IpcDelivered && IsReplyOk(reply);
    Trace(name + ": send " + std::to_string(result) + ", reply " + std::to_string(reply.Size()) + " bytes" +
          (confirmed ? ", confirmed" : ""));
    if (confirmed) return TAnswer::Confirmed;
    if (result == IpcDelivered) return TAnswer::Refused;
    return EndsTheRoad(result) ? TAnswer::Ended : TAnswer::NoWindow;
}

// Until the first fixed try is due: wait for the started phone to be ready
// for input, look for its window, ask as soon as it is there and every
// NextTryDelay after that, until the phone answers at all.
TAnswer AskEarly(const TUrlRoad& road, TMemoryStream& request, TMemoryStream& reply, void* phone, DWORD started)
{
    if (phone) {
        DWORD idle = WaitForInputIdle(phone, TimeLeft(started));
        Trace("phone " + std::string(idle == 0 ? "ready" : "not ready") + " after " +
              std::to_string(GetTickCount() - started) + " ms");
    }
    int asked = 0;
    DWORD askedAt = 0;
    while (TimeLeft(started) > 0) {
        if ((asked == 0 || GetTickCount() - askedAt >= NextTryDelay) &&
            FindWindowA(nullptr, road.ChannelName.c_str())) {
            askedAt = GetTickCount();
            TAnswer answer = Ask(road, request, reply, "early try " + std::to_string(++asked));
            if (answer != TAnswer::NoWindow) return answer;
        }
        Sleep(std::min(WindowPollDelay, TimeLeft(started)));
    }
    return TAnswer::NoWindow;
}

// The one phone start of a channel at a time: a named mutex, held from
// before the start until the run's tries are over.
struct TStartLock {
    THandle Mutex;
    bool Owned = false;
    ~TStartLock() { Leave(); }
    void Leave()
    {
        if (Owned) ReleaseMutex(Mutex.Get());
        Owned = false;
    }
};

// Waits for a start of the channel's phone by another run, at most StartLockWait.
void TakeStartLock(TStartLock& lock, const std::string& channel)
{
    const DWORD begun = GetTickCount();
    lock.Mutex.Reset(CreateMutexA(nullptr, FALSE, ("Local\\tamblo-phone-start-" + channel).c_str()));
    if (!lock.Mutex.IsOpen()) {
        Trace("no start lock, error " + std::to_string(GetLastError()));
        return;
    }
    DWORD waited = WaitForSingleObject(lock.Mutex.Get(), std::min(StartLockWait, CallTimeLeft()));
    lock.Owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    Trace(std::string(lock.Owned ? "start lock taken" : "start lock still held") + " after " +
          std::to_string(GetTickCount() - begun) + " ms");
}

std::string PhoneParams(int32_t phoneId)
{
    std::string params = phoneId > 0 ? "/MULTIPLE /PHONEID=" + std::to_string(phoneId) : std::string();
    return Trim(params + " /nosplash");
}

// Off only with QuickStart=0 in the settings; a settings file that cannot be
// read here costs the call nothing.
bool QuickStartWanted()
{
    try {
        const bool quick = ReadSetting("QuickStart") != "0";
        Trace(std::string("quick start ") + (quick ? "on" : "off"));
        return quick;
    } catch (const TFileError& e) {
        Trace(std::string("quick start on: ") + e.what());
        return true;
    }
}
}  // namespace

void DeliverRequest(const TUrlRoad& road)
{
    RunBegun = GetTickCount();
    TMemoryStream request, reply;
    request.Write(&road.Request, sizeof road.Request);
    request.Position = 0;

    uint8_t result = Tell(road, request);
    if (result == IpcDelivered || EndsTheRoad(result)) return;
    // Only a missing window starts a phone, and hang-up and mute never do,
    // so they never read the settings.
    if (!road.PhoneStart) {
        Trace("no phone start for this kind");
        return;
    }

    const std::string name = FindPhoneExe();
    Trace("phone exe \"" + name + "\"");
    if (name.empty()) return;

    TStartLock lock;
    TakeStartLock(lock, road.ChannelName);
    // Another run may have started the phone meanwhile.
    if (FindWindowA(nullptr, road.ChannelName.c_str())) {
        Trace("phone window there, no start");
        lock.Leave();
        EndsTheRoad(Tell(road, request));
        return;
    }
    const bool quick = QuickStartWanted();

    const std::string path = ProgramFolder() + name;
    const std::string params = PhoneParams(road.PhoneId);
    HANDLE process = nullptr;
    uint32_t pid = RunProcess(path, params, ExtractFilePath(path, AnsiCharNext), false, nullptr, &process);
    THandle phone(process);
    const DWORD started = GetTickCount();
    Trace("phone start \"" + path + "\" " + params + ", pid " + std::to_string(pid));

    if (quick) {
        TAnswer answer = AskEarly(road, request, reply, phone.Get(), started);
        if (answer == TAnswer::Confirmed || answer == TAnswer::Ended) return;
    }
    // The fixed tries, as late and as many as ever, within the call's bound.
    for (int attempt = 1; attempt <= PhoneTries; ++attempt) {
        DWORD delay = attempt > 1 ? NextTryDelay : TimeLeft(started);
        if (delay >= CallTimeLeft()) {
            Trace("call bound reached");
            return;
        }
        Sleep(delay);
        TAnswer answer = Ask(road, request, reply, "try " + std::to_string(attempt));
        if (answer == TAnswer::Confirmed || answer == TAnswer::Ended) return;
    }
    Trace("gave up");
}
