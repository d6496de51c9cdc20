// Delivery of the request to the running phone, and the phone start with its
// ten repeated sends when a call finds no phone.
#include <windows.h>

#include "Roads.h"
#include "Trace.h"
#include "ipc/SimpleIpcSender.h"
#include "tools/CommonTools.h"

const int PhoneTries = 10;
const DWORD FirstTryDelay = 5500;
const DWORD NextTryDelay = 500;

static std::string PhoneParams(int32_t phoneId)
{
    std::string params = phoneId > 0 ? "/MULTIPLE /PHONEID=" + std::to_string(phoneId) : std::string();
    return Trim(params + " /nosplash");
}

void DeliverRequest(const TUrlRoad& road)
{
    TMemoryStream request, reply;
    request.Write(&road.Request, sizeof road.Request);
    request.Position = 0;

    uint8_t result = IpcSend(road.ChannelName, &request, nullptr);
    Trace("send " + std::to_string(result));
    if (result == IpcDelivered) return;

    const std::string name = FindPhoneExe();
    Trace("phone exe \"" + name + "\"");
    if (name.empty() || !road.PhoneStart) return;

    const std::string path = ProgramFolder() + name;
    const std::string params = PhoneParams(road.PhoneId);
    uint32_t pid = RunProcess(path, params, ExtractFilePath(path, AnsiCharNext), false);
    Trace("phone start \"" + path + "\" " + params + ", pid " + std::to_string(pid));

    for (int attempt = 1; attempt <= PhoneTries; ++attempt) {
        Sleep(attempt == 1 ? FirstTryDelay : NextTryDelay);
        reply.Clear();
        request.Position = 0;
        result = IpcSend(road.ChannelName, &request, &reply);
        bool confirmed = result == IpcDelivered && IsReplyOk(reply);
        Trace("try " + std::to_string(attempt) + ": send " + std::to_string(result) + ", reply " +
              std::to_string(reply.Size()) + " bytes" + (confirmed ? ", confirmed" : ""));
        if (confirmed) return;
    }
    Trace("gave up");
}
