// Delivery of the request to the running phone, and the phone start when a
// call finds no phone: the started phone is asked as soon as its window is
// up, and then on the ten fixed tries, until it confirms; a started phone
// whose window comes later is waited for, and one that ends before its
// window leaves the call to whichever phone opens it. A phone that is busy
// for a while is waited for and gets the request once; one phone per
// channel while it starts.
#include <windows.h>

#include <algorithm>

#include "Channels_win.h"
#include "PhoneStart_win.h"
#include "RunModes.h"
#include "trace/Trace.h"
#include "base/Bounds.h"
#include "base/Deadline.h"
#include "base/Files.h"
#include "base/Handle_win.h"
#include "ipc/SimpleIpcSender.h"
#include "tools/CommonTools_win.h"

namespace {
// PhoneEnded: the phone of this run ended, and the channel has no window.
enum class TAnswer { Confirmed, Refused, NoWindow, Ended, PhoneEnded };

// The call's bound, from the creation of the process: from the click. The
// run's own work ends before it by the trace's end-of-run wait.
const TDeadline CallDeadline = TDeadline::SinceProcessStart(CallWorkBound);

// Why a send's result ends the delivery, or null when it does not: delivered,
// or no phone window. A window that is there ends it whenever its phone has
// the request or may still take it: a second copy, or a second phone
// beside it, would give the request twice. Our own reply window missing
// says nothing about the phone and starts none.
const char* DeliveryEnd(uint8_t result)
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
uint8_t Tell(const TUrlCommand& urlCommand, TMemoryStream& request)
{
    request.Position = 0;
    uint8_t result = IpcSend(urlCommand.ChannelName, &request, nullptr, CallDeadline);
    Trace("send " + std::to_string(result));
    return result;
}

// One send with a reply stream.
TAnswer Ask(const TUrlCommand& urlCommand, TMemoryStream& request, TMemoryStream& reply, const std::string& name)
{
    reply.Clear();
    request.Position = 0;
    uint8_t result = IpcSend(urlCommand.ChannelName, &request, &reply, CallDeadline);
    // The started phone's window has been there: its start is over.
    if (result != IpcNoWindow) NoteStartOver(urlCommand.ChannelName);
    bool confirmed = result == IpcDelivered && IsReplyOk(reply);
    Trace(name + ": send " + std::to_string(result) + ", reply " + std::to_string(reply.Size()) + " bytes" +
          (confirmed ? ", confirmed" : ""));
    if (confirmed) return TAnswer::Confirmed;
    if (result == IpcDelivered) return TAnswer::Refused;
    const char* why = DeliveryEnd(result);
    TraceEnd(why);
    return why ? TAnswer::Ended : TAnswer::NoWindow;
}

bool Over(TAnswer answer) { return answer == TAnswer::Confirmed || answer == TAnswer::Ended; }

// The started phone's process has ended (never true without one).
bool Ended(void* phone) { return phone && WaitForSingleObject(phone, 0) == WAIT_OBJECT_0; }

// Sleeps ms; false, and sooner, when the phone ends meanwhile and the
// channel has no window.
bool Pause(const TUrlCommand& urlCommand, void* phone, uint32_t ms)
{
    const TDeadline pause(ms);
    if (phone && WaitForSingleObject(phone, ms) == WAIT_OBJECT_0 && !WindowThere(urlCommand.ChannelName)) return false;
    const uint32_t rest = pause.Left();
    if (rest > 0) Sleep(rest);
    return true;
}

// Until the deadline: look for the started phone's window, ask as soon as it
// is there and every NextTryDelay after that, until the phone answers at all.
TAnswer AskAsSoonAsItIsThere(const TUrlCommand& urlCommand, TMemoryStream& request, TMemoryStream& reply, void* phone,
                             const TDeadline& until, const char* name)
{
    int asked = 0;
    TDeadline next(0);
    for (;;) {
        const uint32_t left = std::min(until.Left(), CallDeadline.Left());
        if (left == 0) return TAnswer::NoWindow;
        if (next.Reached() && WindowThere(urlCommand.ChannelName)) {
            next = TDeadline(NextTryDelay);
            TAnswer answer = Ask(urlCommand, request, reply, name + std::to_string(++asked));
            if (answer != TAnswer::NoWindow) return answer;
        }
        if (!Pause(urlCommand, phone, std::min(left, WindowPollDelay))) return TAnswer::PhoneEnded;
    }
}

// Before the first fixed try: wait for the started phone to be ready for
// input, then ask as soon as its window is there.
TAnswer AskEarly(const TUrlCommand& urlCommand, TMemoryStream& request, TMemoryStream& reply, void* phone,
                 const TDeadline& started, const TDeadline& firstTry)
{
    const uint32_t wait = phone ? firstTry.LeftAtMost(CallDeadline.Left()) : 0;
    if (wait > 0) {
        DWORD idle = WaitForInputIdle(phone, wait);
        Trace("phone " + std::string(idle == 0 ? "ready" : "not ready") + " after " +
              std::to_string(started.Gone()) + " ms");
    }
    return AskAsSoonAsItIsThere(urlCommand, request, reply, phone, firstTry, "early try ");
}

// The ten fixed tries, as late and as many as ever, within the call's bound.
TAnswer FixedTries(const TUrlCommand& urlCommand, TMemoryStream& request, TMemoryStream& reply, void* phone,
                   const TDeadline& firstTry)
{
    for (int attempt = 1; attempt <= PhoneTries; ++attempt) {
        // No sooner than its time; the bound looked at again after the sleep.
        const DWORD delay = attempt > 1 ? NextTryDelay : firstTry.Left();
        if (delay >= CallDeadline.Left()) break;
        if (!Pause(urlCommand, phone, delay)) return TAnswer::PhoneEnded;
        if (CallDeadline.Reached()) break;
        TAnswer answer = Ask(urlCommand, request, reply, "try " + std::to_string(attempt));
        if (Over(answer)) return answer;
        if (attempt == PhoneTries)
            return answer == TAnswer::NoWindow && Ended(phone) && !WindowThere(urlCommand.ChannelName)
                       ? TAnswer::PhoneEnded
                       : answer;
    }
    Trace("call bound reached");
    return TAnswer::Ended;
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

// True when the delivery is over: delivered, or a window there that ends it.
bool TellRunningPhone(const TUrlCommand& urlCommand, TMemoryStream& request)
{
    const uint8_t result = Tell(urlCommand, request);
    if (result == IpcDelivered) return true;
    const char* why = DeliveryEnd(result);
    TraceEnd(why);
    return why != nullptr;
}

void StartPhoneAndAsk(const TUrlCommand& urlCommand, TMemoryStream& request)
{
    const std::string name = FindPhoneExe();
    Trace("phone exe \"" + Printable(name) + "\"");
    if (name.empty()) return;
    const std::string path = ProgramFolder() + name;

    TStartLock lock;
    if (lock.Take(urlCommand.ChannelName, path, CallDeadline) == TStartLockOutcome::WindowCame) {
        // Another run, a restart or the user started the phone meanwhile.
        // The lock is kept through the send, so that clicks that waited for
        // it reach the phone in the order they took their turns.
        Trace("phone window there, no start");
        TraceEnd(DeliveryEnd(Tell(urlCommand, request)));
        return;
    }
    if (CallDeadline.Reached()) {
        Trace("call bound reached");
        return;
    }
    const bool quick = QuickStartWanted();

    const std::string params = PhoneStartParams(urlCommand.PhoneId);
    THandle phone;
    uint32_t startError = 0;
    const uint32_t pid = StartMarkedPhone(urlCommand.ChannelName, path, params, phone, &startError);
    const TDeadline started = TDeadline::Never(), firstTry(FirstTryDelay);
    const std::string start = "phone start \"" + Printable(path) + "\" " + Printable(params);
    // The tries still run: the user, a restart or another program may open
    // the channel's window meanwhile.
    if (pid != 0) Trace(start + ", pid " + std::to_string(pid));
    else Trace(start + " failed: " + StartErrorText(startError) + "; the tries go on for a phone started otherwise");

    TMemoryStream reply;
    TAnswer answer = TAnswer::NoWindow;
    if (quick) answer = AskEarly(urlCommand, request, reply, phone.Get(), started, firstTry);
    // A refusal ends the early asks, not the fixed tries.
    if (!Over(answer) && answer != TAnswer::PhoneEnded)
        answer = FixedTries(urlCommand, request, reply, phone.Get(), firstTry);
    // The phone of this run, alive without a window at the tenth try, may
    // take its time: it is asked as soon as its window comes, within the
    // call's bound; a window that came just after that try is asked at once.
    if (answer == TAnswer::NoWindow && phone.IsOpen()) {
        if (!Ended(phone.Get()) && !WindowThere(urlCommand.ChannelName))
            Trace("phone running without a window: waiting for it");
        if (WaitForPhoneWindow(urlCommand.ChannelName, phone.Get(), CallDeadline)) {
            Trace("phone window after " + std::to_string(started.Gone()) + " ms");
            answer = AskAsSoonAsItIsThere(urlCommand, request, reply, phone.Get(), TDeadline(PhoneTries * NextTryDelay),
                                          "late try ");
        } else if (Ended(phone.Get()) && !WindowThere(urlCommand.ChannelName)) {
            answer = TAnswer::PhoneEnded;
        }
    }
    // The phone of this run ended before its window came: it restarts, it
    // handed over to a copy that runs already, or it crashed. The lock goes
    // at once (a restart waits for it), and the call goes to whichever phone
    // opens the channel's window, within the call's bound.
    if (answer == TAnswer::PhoneEnded) {
        Trace("phone ended without a window after " + std::to_string(started.Gone()) +
              " ms: start lock left, waiting for the window");
        NoteStartOver(urlCommand.ChannelName);
        lock.Leave();
        answer = AskAsSoonAsItIsThere(urlCommand, request, reply, nullptr, TDeadline::Never(), "late try ");
    }
    if (Over(answer)) return;
    if (CallDeadline.Reached()) {
        Trace("call bound reached");
        return;
    }
    Trace("gave up");
}

// The channel has no window: a phone listening on another channel is
// likely the user's, started with another PHONEID than the link's.
void TraceOtherChannels(const TUrlCommand& urlCommand)
{
    int32_t asked = 0;
    PhoneIdOfTitle(urlCommand.ChannelName, asked);
    for (const TChannelWindow& w : ChannelWindows())
        if (w.PhoneId != asked)
            Trace("a phone runs on channel " + std::to_string(w.PhoneId) + "; this link asks for channel " +
                  std::to_string(asked));
}
}  // namespace

void DeliverRequest(const TUrlCommand& urlCommand)
{
    TMemoryStream request;
    request.Write(&urlCommand.Request, sizeof urlCommand.Request);
    if (TellRunningPhone(urlCommand, request)) return;
    TraceOtherChannels(urlCommand);
    // Only a missing window starts a phone, and hang-up and mute never do,
    // so they never read the settings.
    if (!urlCommand.PhoneStart) {
        Trace("no phone start for this kind");
        return;
    }
    StartPhoneAndAsk(urlCommand, request);
}
