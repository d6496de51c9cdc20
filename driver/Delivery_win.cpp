// Delivery of the request to the running phone, and the phone start when a
// call finds no phone: the started phone is asked as soon as its window is
// up, and then on the ten fixed tries, until it confirms.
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

namespace {
enum class TAnswer { Confirmed, Busy, NotConfirmed };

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

// One send with a reply stream. A phone that kept the block or the reply
// past the bounds has the call: it is not sent again.
TAnswer Ask(const TUrlRoad& road, TMemoryStream& request, TMemoryStream& reply, const std::string& name)
{
    reply.Clear();
    request.Position = 0;
    uint8_t result = IpcSend(road.ChannelName, &request, &reply);
    bool confirmed = result == IpcDelivered && IsReplyOk(reply);
    Trace(name + ": send " + std::to_string(result) + ", reply " + std::to_string(reply.Size()) + " bytes" +
          (confirmed ? ", confirmed" : ""));
    if (confirmed) return TAnswer::Confirmed;
    if (result != IpcGaveUp) return TAnswer::NotConfirmed;
    Trace("phone busy, not sent again");
    return TAnswer::Busy;
}

// Until the first fixed try is due: wait for the started phone to be ready
// for input, look for its window, ask as soon as it is there and every
// NextTryDelay after that.
TAnswer AskEarly(const TUrlRoad& road, TMemoryStream& request, TMemoryStream& reply, void* phone, DWORD started)
{
    auto left = [started] {
        DWORD gone = GetTickCount() - started;
        return gone < FirstTryDelay ? FirstTryDelay - gone : 0;
    };
    if (phone) {
        DWORD idle = WaitForInputIdle(phone, left());
        Trace("phone " + std::string(idle == 0 ? "ready" : "not ready") + " after " +
              std::to_string(GetTickCount() - started) + " ms");
    }
    int asked = 0;
    DWORD askedAt = 0;
    while (left() > 0) {
        if ((asked == 0 || GetTickCount() - askedAt >= NextTryDelay) &&
            FindWindowA(nullptr, road.ChannelName.c_str())) {
            askedAt = GetTickCount();
            TAnswer answer = Ask(road, request, reply, "early try " + std::to_string(++asked));
            if (answer != TAnswer::NotConfirmed) return answer;
        }
        Sleep(std::min(WindowPollDelay, left()));
    }
    return TAnswer::NotConfirmed;
}
}  // namespace

void DeliverRequest(const TUrlRoad& road)
{
    TMemoryStream request, reply;
    request.Write(&road.Request, sizeof road.Request);
    request.Position = 0;

    uint8_t result = IpcSend(road.ChannelName, &request, nullptr);
    Trace("send " + std::to_string(result));
    if (result == IpcDelivered) return;
    // Its window is there but it did not take the block in time: that phone
    // is busy, and a second one beside it would get the call twice.
    if (result == IpcGaveUp) {
        Trace("phone busy, not sent again");
        return;
    }
    if (result != IpcNoWindow) return;  // only a missing window starts a phone
    // Hang-up and mute never start a phone, so they never read the settings.
    if (!road.PhoneStart) {
        Trace("no phone start for this kind");
        return;
    }

    const std::string name = FindPhoneExe();
    Trace("phone exe \"" + name + "\"");
    if (name.empty()) return;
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
        if (answer != TAnswer::NotConfirmed) return;
    }
    // The fixed tries, as late and as many as ever.
    for (int attempt = 1; attempt <= PhoneTries; ++attempt) {
        DWORD gone = GetTickCount() - started;
        Sleep(attempt > 1 ? NextTryDelay : gone < FirstTryDelay ? FirstTryDelay - gone : 0);
        if (Ask(road, request, reply, "try " + std::to_string(attempt)) != TAnswer::NotConfirmed) return;
    }
    Trace("gave up");
}
