// Delivery of the request to the running phone, and the phone start when a
// call finds no phone: the started phone is asked as soon as its window is
// up, and then on the ten fixed tries, until it confirms; a started phone
// whose window comes later is waited for. A phone that is busy for a while
// is waited for and gets the request once; one phone per channel while it
// starts.
#include <windows.h>

#include "PhoneStart_win.h"
#include "Roads.h"
#include "trace/Trace.h"
#include "base/Bounds.h"
#include "base/Deadline.h"
#include "base/Files.h"
#include "base/Handle_win.h"
#include "ipc/SimpleIpcSender.h"
#include "tools/CommonTools_win.h"

namespace {
enum class TAnswer { Confirmed, Refused, NoWindow, Ended };

// The call's bound, from the start of the process.
const TDeadline CallDeadline(CallBound);

// Why a send's result ends the road, or null when it does not: delivered,
// or no phone window. A window that is there ends it whenever its phone has
// the request or may still take it: a second copy, or a second phone
// beside it, would give the request twice. Our own reply window missing
// says nothing about the phone and starts none.
const char* RoadEnd(uint8_t result)
{
    // A wait that the call's bound cut short blames the bound, not the phone.
    if (result == IpcOutOfTime || (result != IpcDelivered && result != IpcNoWindow && CallDeadline.Reached()))
        return "call bound reached";
    switch (result) {
    case IpcNotTaken: return "phone not handling messages, not sent";
    case IpcTakenNoReply: return "phone busy, not sent again";
    case IpcNoOwnWindow: return "no reply window of our own, nothing sent";
    case IpcNoTitle: return "";
    default: return nullptr;
    }
}

void TraceEnd(const char* why)
{
    if (why && *why) Trace(why);
}

// One send without a reply stream.
uint8_t Tell(const TUrlRoad& road, TMemoryStream& request)
{
    request.Position = 0;
    uint8_t result = IpcSend(road.ChannelName, &request, nullptr, CallDeadline);
    Trace("send " + std::to_string(result));
    return result;
}

// One send with a reply stream.
TAnswer Ask(const TUrlRoad& road, TMemoryStream& request, TMemoryStream& reply, const std::string& name)
{
    reply.Clear();
    request.Position = 0;
    uint8_t result = IpcSend(road.ChannelName, &request, &reply, CallDeadline);
    bool confirmed = result == IpcDelivered && IsReplyOk(reply);
    Trace(name + ": send " + std::to_string(result) + ", reply " + std::to_string(reply.Size()) + " bytes" +
          (confirmed ? ", confirmed" : ""));
    if (confirmed) return TAnswer::Confirmed;
    if (result == IpcDelivered) return TAnswer::Refused;
    const char* why = RoadEnd(result);
    TraceEnd(why);
    return why ? TAnswer::Ended : TAnswer::NoWindow;
}

bool Over(TAnswer answer) { return answer == TAnswer::Confirmed || answer == TAnswer::Ended; }

// Until the deadline: look for the started phone's window, ask as soon as it
// is there and every NextTryDelay after that, until the phone answers at all.
TAnswer AskAsSoonAsItIsThere(const TUrlRoad& road, TMemoryStream& request, TMemoryStream& reply,
                             const TDeadline& until, const char* name)
{
    int asked = 0;
    TDeadline next(0);
    while (!until.Reached() && !CallDeadline.Reached()) {
        if (next.Reached() && WindowThere(road.ChannelName)) {
            next = TDeadline(NextTryDelay);
            TAnswer answer = Ask(road, request, reply, name + std::to_string(++asked));
            if (answer != TAnswer::NoWindow) return answer;
        }
        Sleep(until.LeftAtMost(CallDeadline.LeftAtMost(WindowPollDelay)));
    }
    return TAnswer::NoWindow;
}

// Before the first fixed try: wait for the started phone to be ready for
// input, then ask as soon as its window is there.
TAnswer AskEarly(const TUrlRoad& road, TMemoryStream& request, TMemoryStream& reply, void* phone,
                 const TDeadline& started, const TDeadline& firstTry)
{
    if (phone && !firstTry.Reached() && !CallDeadline.Reached()) {
        DWORD idle = WaitForInputIdle(phone, firstTry.LeftAtMost(CallDeadline.Left()));
        Trace("phone " + std::string(idle == 0 ? "ready" : "not ready") + " after " +
              std::to_string(started.Gone()) + " ms");
    }
    return AskAsSoonAsItIsThere(road, request, reply, firstTry, "early try ");
}

// The ten fixed tries, as late and as many as ever, within the call's bound.
TAnswer FixedTries(const TUrlRoad& road, TMemoryStream& request, TMemoryStream& reply, const TDeadline& firstTry)
{
    for (int attempt = 1; attempt <= PhoneTries; ++attempt) {
        // No sooner than its time; the bound looked at again after the sleep.
        const DWORD delay = attempt > 1 ? NextTryDelay : firstTry.Left();
        if (delay >= CallDeadline.Left()) break;
        if (delay > 0) Sleep(delay);
        if (CallDeadline.Reached()) break;
        TAnswer answer = Ask(road, request, reply, "try " + std::to_string(attempt));
        if (Over(answer)) return answer;
        if (attempt == PhoneTries) return TAnswer::NoWindow;
    }
    Trace("call bound reached");
    return TAnswer::Ended;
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

// True when the road is over: delivered, or a window there that ends it.
bool TellRunningPhone(const TUrlRoad& road, TMemoryStream& request)
{
    const uint8_t result = Tell(road, request);
    if (result == IpcDelivered) return true;
    const char* why = RoadEnd(result);
    TraceEnd(why);
    return why != nullptr;
}

void StartPhoneAndAsk(const TUrlRoad& road, TMemoryStream& request)
{
    const std::string name = FindPhoneExe();
    Trace("phone exe \"" + name + "\"");
    if (name.empty()) return;
    const std::string path = ProgramFolder() + name;

    TStartLock lock;
    if (lock.Take(road.ChannelName, CallDeadline) == TStartTurn::WindowCame) {
        // Another run, or a restart, started the phone meanwhile.
        Trace("phone window there, no start");
        lock.Leave();
        TraceEnd(RoadEnd(Tell(road, request)));
        return;
    }
    if (CallDeadline.Reached()) {
        Trace("call bound reached");
        return;
    }
    const bool quick = QuickStartWanted();

    const std::string params = PhoneParams(road.PhoneId);
    THandle phone;
    const uint32_t pid = StartMarkedPhone(road.ChannelName, path, params, phone);
    const TDeadline started = TDeadline::Never(), firstTry(FirstTryDelay);
    Trace("phone start \"" + path + "\" " + params + ", pid " + std::to_string(pid));

    TMemoryStream reply;
    if (quick && Over(AskEarly(road, request, reply, phone.Get(), started, firstTry))) return;
    if (Over(FixedTries(road, request, reply, firstTry))) return;
    // The phone of this run, alive without a window yet, may take its time:
    // it is asked as soon as its window comes, within the call's bound.
    if (phone.IsOpen() && WaitForSingleObject(phone.Get(), 0) == WAIT_TIMEOUT && !WindowThere(road.ChannelName)) {
        Trace("phone running without a window: waiting for it");
        if (WaitForPhoneWindow(road.ChannelName, phone.Get(), CallDeadline)) {
            Trace("phone window after " + std::to_string(started.Gone()) + " ms");
            if (Over(AskAsSoonAsItIsThere(road, request, reply, TDeadline(PhoneTries * NextTryDelay), "late try ")))
                return;
        }
        if (CallDeadline.Reached()) {
            Trace("call bound reached");
            return;
        }
    }
    Trace("gave up");
}
}  // namespace

void DeliverRequest(const TUrlRoad& road)
{
    TMemoryStream request;
    request.Write(&road.Request, sizeof road.Request);
    if (TellRunningPhone(road, request)) return;
    // Only a missing window starts a phone, and hang-up and mute never do,
    // so they never read the settings.
    if (!road.PhoneStart) {
        Trace("no phone start for this kind");
        return;
    }
    StartPhoneAndAsk(road, request);
}
