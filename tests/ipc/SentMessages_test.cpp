// What a phone's window sees of one exchange, and the two rules of the
// platform that the sender stands on. A WM_NULL comes first, answered as
// soon as the phone handles messages again; then the block, once. A block
// whose sender stopped waiting before the phone's thread took it is
// withdrawn, never handled later; and SMTO_ABORTIFHUNG gives up at once on
// a thread that has asked for no message for 5 s.
#include <gtest/gtest.h>

#include "ThreadPhone.h"
#include "ipc/SimpleIpcSender.h"

using namespace ipctest;

namespace {
TMemoryStream Record()
{
    TMemoryStream s;
    const std::string bytes(258, 'r');
    s.Write(bytes.data(), bytes.size());
    s.Position = 0;
    return s;
}

const std::vector<UINT> ProbeAndBlock = {WM_NULL, WM_COPYDATA};

// Replies "OK" from inside its handling when a reply address came.
void Confirm(TThreadPhone&, const TEnvelope& e)
{
    if (e.DwData) SendCopyData(reinterpret_cast<HWND>(e.DwData), e.Self, "OK");
}
}  // namespace

TEST(SentMessages, BusyPhoneGetsTheBlockOnceWhenItIsFree)
{
    struct {
        const char* Name;
        DWORD BusyMs;
        bool WantReply;
    } cases[] = {
        {"not busy", 0, false},
        {"busy 1 s", 1000, true},
        // Past the 5 s after which SMTO_ABORTIFHUNG counts it as hung.
        {"busy 8 s", 8000, false},
        {"busy 20 s", 20000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string title = UniqueTitle("busy");
        TThreadPhone phone(title, Confirm);
        if (c.BusyMs) phone.Stall(c.BusyMs);
        TMemoryStream data = Record(), reply;
        const DWORD start = GetTickCount();
        EXPECT_EQ(IpcSend(title, &data, c.WantReply ? &reply : nullptr), IpcDelivered);
        EXPECT_GE(GetTickCount() - start + 100, c.BusyMs);
        if (c.WantReply) {
            EXPECT_EQ(reply.Size(), 2u);
        }
        phone.Settle();
        EXPECT_EQ(phone.Seen(), ProbeAndBlock);
    }
}

// The caller's bound cuts every wait of the exchange short; what the phone
// then has decides the code.
TEST(SentMessages, BoundEndsTheExchangeWithWhatThePhoneHas)
{
    struct {
        const char* Name;
        DWORD BusyMs;
        bool Hangs;  // stays inside its handling of the block
        bool Replies;
        uint8_t Result;
        std::vector<UINT> Seen;
    } cases[] = {
        // The probe was withdrawn with the wait: the phone sees nothing.
        {"busy past the bound", 4000, false, true, IpcNotTaken, {}},
        {"inside its handling past the bound", 0, true, true, IpcTakenNoReply, ProbeAndBlock},
        {"no reply within the bound", 0, false, false, IpcTakenNoReply, ProbeAndBlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string title = UniqueTitle("bound");
        TThreadPhone phone(title, [&c](TThreadPhone& p, const TEnvelope& e) {
            if (c.Hangs) Sleep(3000);
            if (c.Replies) Confirm(p, e);
        });
        if (c.BusyMs) phone.Stall(c.BusyMs);
        TMemoryStream data = Record(), reply;
        const DWORD start = GetTickCount();
        EXPECT_EQ(IpcSend(title, &data, &reply, TDeadline(1500)), c.Result);
        const DWORD took = GetTickCount() - start;
        EXPECT_GE(took, 1400u);
        EXPECT_LE(took, 2500u);
        phone.Settle();
        EXPECT_EQ(phone.Seen(), c.Seen);
    }
}

// A bound used up before the exchange: nothing is waited for, nothing is
// sent, and the code says it was the bound.
TEST(SentMessages, BoundUsedUpSendsNothing)
{
    const std::string title = UniqueTitle("used-up");
    TThreadPhone phone(title, Confirm);
    // A phone that handles no message just then: a wait given 0 would
    // wait for it without end under Wine.
    phone.Stall(3000);
    TMemoryStream data = Record(), reply;
    const TDeadline over(1);
    Sleep(20);
    const DWORD start = GetTickCount();
    EXPECT_EQ(IpcSend(title, &data, &reply, over), IpcOutOfTime);
    EXPECT_EQ(IpcSend(title, &data, nullptr, over), IpcOutOfTime);
    EXPECT_LE(GetTickCount() - start, 500u);
    phone.Settle();
    EXPECT_TRUE(phone.Seen().empty());
}

// A hook of this thread refuses the utility window, as another program's
// hook for the whole desktop can: code 5, and nothing reaches the phone.
TEST(SentMessages, ReplyWindowThatCannotBeMadeGivesFiveAndSendsNothing)
{
    struct TDeny {
        static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
        {
            if (code == HCBT_CREATEWND) {
                const char* name = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs->lpszClass;
                if (!IS_INTRESOURCE(name) && lstrcmpA(name, "TMyUtilWindow") == 0) return 1;
            }
            return CallNextHookEx(nullptr, code, wParam, lParam);
        }
    };
    const std::string title = UniqueTitle("no-own-window");
    TThreadPhone phone(title, Confirm);
    HHOOK hook = SetWindowsHookExA(WH_CBT, TDeny::Hook, nullptr, GetCurrentThreadId());
    ASSERT_TRUE(hook);
    TMemoryStream data = Record(), reply;
    EXPECT_EQ(IpcSend(title, &data, &reply), IpcNoOwnWindow);
    EXPECT_EQ(IpcSend(title, &data, nullptr), IpcNoOwnWindow);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(IpcSend(title, &data, nullptr), IpcDelivered) << "the hook was all";
    EXPECT_EQ(phone.Seen(), ProbeAndBlock);
}

TEST(SentMessagesPlatform, BlockNotTakenWhenTheWaitEndsIsWithdrawn)
{
    const std::string title = UniqueTitle("withdrawn");
    TThreadPhone phone(title);
    phone.Stall(2000);
    const std::string bytes = "abcd";
    COPYDATASTRUCT cds = {0, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
    DWORD_PTR answer = 0;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutA(phone.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 500,
                                  &answer),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    phone.Settle();
    EXPECT_TRUE(phone.Taken().empty());
}

TEST(SentMessagesPlatform, AbortIfHungGivesUpAtOnceOnAThreadSilentForFiveSeconds)
{
    struct {
        const char* Name;
        DWORD BusyMs, SendAfterMs;
        bool Taken;
    } cases[] = {
        {"silent 5.6 s", 8000, 5600, false},
        {"silent 0.2 s", 3000, 200, true},  // waited for, and taken when free
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string title = UniqueTitle("hung");
        TThreadPhone phone(title);
        phone.Stall(c.BusyMs);
        Sleep(c.SendAfterMs);
        DWORD_PTR answer = 0;
        SetLastError(0);
        const DWORD start = GetTickCount();
        LRESULT ok = SendMessageTimeoutA(phone.Window(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
        const DWORD took = GetTickCount() - start;
        EXPECT_EQ(ok != 0, c.Taken);
        if (c.Taken) {
            EXPECT_GE(took, c.BusyMs - c.SendAfterMs - 300);
        } else {
            EXPECT_LE(took, 1000u) << "at once";
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
        }
        phone.Settle();
    }
}
