// The IPC sender against a phone window on another thread: the request
// envelope, the replies it keeps, the result codes and the bounds of a wait.
#include <gtest/gtest.h>

#include <atomic>

#include "ThreadPhone.h"
#include "ipc/SimpleIpcSender.h"

using namespace ipctest;

namespace {
// A record-sized block whose every byte differs from its neighbours.
std::string Record()
{
    std::string bytes(258, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    return bytes;
}

TMemoryStream StreamOf(const std::string& bytes, size_t position = 0)
{
    TMemoryStream s;
    s.Write(bytes.data(), bytes.size());
    s.Position = position;
    return s;
}

std::string Content(const TMemoryStream& s) { return std::string(s.Bytes.begin(), s.Bytes.end()); }

// The reply address, where the request gives one, else the sender's window.
HWND ReplyTo(const TEnvelope& e) { return e.DwData ? reinterpret_cast<HWND>(e.DwData) : e.From; }
}  // namespace

TEST(IpcSender, EmptyTitleGivesTwoAndMakesNoWindow)
{
    TMemoryStream data = StreamOf(Record()), reply;
    TWindowWatch watch;
    EXPECT_EQ(IpcSend("", &data, &reply), IpcNoTitle);
    EXPECT_EQ(IpcSend("", &data, nullptr), IpcNoTitle);
    EXPECT_TRUE(watch.Made().empty());
}

TEST(IpcSender, NoWindowWithTheTitleGivesOne)
{
    TMemoryStream data = StreamOf(Record()), reply = StreamOf("untouched");
    TWindowWatch watch;
    EXPECT_EQ(IpcSend(UniqueTitle("nowhere"), &data, nullptr), IpcNoWindow);
    EXPECT_EQ(IpcSend(UniqueTitle("nowhere"), &data, &reply), IpcNoWindow);
    EXPECT_EQ(Content(reply), "untouched");
    ASSERT_EQ(watch.Made().size(), 2u);  // one utility window per send, each destroyed again
    for (HWND w : watch.Made()) EXPECT_FALSE(IsWindow(w));
}

TEST(IpcSender, WithoutAReplyWantedTheBlockGoesOutOnceWithNoReplyAddress)
{
    TThreadPhone phone(UniqueTitle("no-reply"));
    TMemoryStream data = StreamOf(Record());
    TWindowWatch watch;
    EXPECT_EQ(IpcSend(UniqueTitle("no-reply"), &data, nullptr), IpcDelivered);
    std::vector<TEnvelope> taken = phone.Taken();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].Bytes, Record());
    EXPECT_EQ(taken[0].DwData, 0u);
    // wParam is the sender's own utility window, made on this thread.
    ASSERT_EQ(watch.Made().size(), 1u);
    EXPECT_EQ(taken[0].From, watch.Made()[0]);
    EXPECT_EQ(taken[0].FromClass, "TMyUtilWindow");
    EXPECT_EQ(taken[0].FromThread, GetCurrentThreadId());
    EXPECT_FALSE(IsWindow(taken[0].From));
}

TEST(IpcSender, KeepsTheLastReplyWholeWhenAndHoweverItComes)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Inside;  // replies sent while handling the command
        std::vector<std::string> Later;   // replies sent from posted work afterwards
        std::string Kept;
    };
    const std::string big(1000000, 'b');
    const TCase cases[] = {
        {"inside", {"OK inside"}, {}, "OK inside"},
        {"later", {}, {"OK later"}, "OK later"},
        {"empty", {""}, {}, ""},
        {"two", {std::string(300, 'x'), "OK"}, {}, "OK"},
        {"big", {big}, {}, big},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string title = UniqueTitle(std::string("reply-") + c.Name);
        TThreadPhone phone(title, [&c](TThreadPhone& p, const TEnvelope& e) {
            for (const std::string& r : c.Inside) SendCopyData(ReplyTo(e), e.Self, r);
            if (!c.Later.empty())
                p.Later([&c, e] {
                    for (const std::string& r : c.Later) SendCopyData(ReplyTo(e), e.Self, r);
                });
        });
        TMemoryStream data = StreamOf(Record()), reply = StreamOf("stale reply bytes", 5);
        EXPECT_EQ(IpcSend(title, &data, &reply), IpcDelivered);
        EXPECT_TRUE(Content(reply) == c.Kept) << reply.Size() << " bytes kept";
        EXPECT_EQ(reply.Position, 0u);
        std::vector<TEnvelope> taken = phone.Taken();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].Bytes, Record());
        EXPECT_EQ(taken[0].DwData, reinterpret_cast<ULONG_PTR>(taken[0].From));  // reply address: its own window
    }
}

TEST(IpcSender, NoReplyWantedYetTheTargetRepliesGivesZero)
{
    const std::string title = UniqueTitle("unasked");
    std::atomic<LRESULT> answered(-5);
    TThreadPhone phone(title, [&](TThreadPhone&, const TEnvelope& e) { answered = SendCopyData(e.From, e.Self, "OK"); });
    TMemoryStream data = StreamOf(Record());
    EXPECT_EQ(IpcSend(title, &data, nullptr), IpcDelivered);
    EXPECT_EQ(answered, 0);  // the utility window took it and answered 0
}

// A target that took the block has it, whatever becomes of its window: a
// phone that closes or changes its window in its handling is not sent it
// again; without a reply it is waited for the reply bound.
TEST(IpcSender, TargetGoneAfterTakingTheBlockHasIt)
{
    struct {
        const char* Name;
        bool WantReply;
        bool Replies;
        uint8_t Result;
        DWORD MinMs;
    } cases[] = {
        {"replied, then closed", true, true, IpcDelivered, 0},
        {"closed without reply", true, false, IpcTakenNoReply, 4000},
        {"no reply wanted", false, false, IpcDelivered, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string title = UniqueTitle("closing");
        TThreadPhone phone(title, [&c](TThreadPhone&, const TEnvelope& e) {
            if (c.Replies) SendCopyData(ReplyTo(e), e.Self, "OK");
            DestroyWindow(e.Self);
        });
        TMemoryStream data = StreamOf(Record()), reply;
        const DWORD start = GetTickCount();
        EXPECT_EQ(IpcSend(title, &data, c.WantReply ? &reply : nullptr), c.Result);
        EXPECT_GE(GetTickCount() - start, c.MinMs);
        EXPECT_EQ(Content(reply), c.Replies ? "OK" : "");
        EXPECT_EQ(phone.Taken().size(), 1u);
    }
}

TEST(IpcSender, SendsTheWholeDataStreamWhateverItsPositionAndLeavesThePosition)
{
    const std::string rec = Record();
    struct {
        const char* Name;
        bool NullStream;
        std::string Bytes;
        size_t Position;
    } cases[] = {
        {"no stream", true, "", 0},
        {"empty stream", false, "", 0},
        {"at the start", false, rec, 0},
        {"in the middle", false, rec, 100},
        {"at the end", false, rec, rec.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string title = UniqueTitle("data");
        TThreadPhone phone(title);
        TMemoryStream data = StreamOf(c.Bytes, c.Position);
        EXPECT_EQ(IpcSend(title, c.NullStream ? nullptr : &data, nullptr), IpcDelivered);
        std::vector<TEnvelope> taken = phone.Taken();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].Bytes, c.Bytes);
        EXPECT_EQ(taken[0].NullData, c.Bytes.empty());
        EXPECT_EQ(data.Position, c.Position);
        EXPECT_EQ(Content(data), c.Bytes);
    }
}

TEST(IpcSender, UtilityWindowAllowsSessionEndWhileAReplyIsAwaited)
{
    const std::string title = UniqueTitle("session");
    std::atomic<LRESULT> query(-5), end(-5), textLength(-5);
    TThreadPhone phone(title, [&](TThreadPhone& p, const TEnvelope& e) {
        p.Later([&, e] {
            query = SendMessageA(e.From, WM_QUERYENDSESSION, 0, 0);
            end = SendMessageA(e.From, WM_ENDSESSION, FALSE, 0);
            // Anything else is the default procedure's, on the sender's window.
            SendMessageA(e.From, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("abc"));
            textLength = SendMessageA(e.From, WM_GETTEXTLENGTH, 0, 0);
            SendCopyData(ReplyTo(e), e.Self, "OK");
        });
    });
    TMemoryStream data = StreamOf(Record()), reply;
    EXPECT_EQ(IpcSend(title, &data, &reply), IpcDelivered);
    EXPECT_EQ(query, 1);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(textLength, 3);
    EXPECT_EQ(Content(reply), "OK");
}

// The bounds are behaviour of the sender, checked loosely: the record waits
// the wake bound to be taken and handled, a reply the reply bound.
TEST(IpcSender, TargetThatHangsInItsHandlingGivesUpAfterTheWakeBound)
{
    const std::string title = UniqueTitle("hangs");
    TThreadPhone phone(title, [](TThreadPhone& p, const TEnvelope&) { p.HangUntilReleased(); });
    TMemoryStream data = StreamOf(Record()), reply;
    DWORD start = GetTickCount();
    EXPECT_EQ(IpcSend(title, &data, &reply), IpcTakenNoReply);
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 25000u - 1000);  // the wake bound
    EXPECT_LE(took, 25000u + 7000);
}

TEST(IpcSender, TargetThatNeverRepliesGivesUpAfterTheReplyBound)
{
    const std::string title = UniqueTitle("silent");
    TThreadPhone phone(title);
    TMemoryStream data = StreamOf(Record()), reply;
    DWORD start = GetTickCount();
    EXPECT_EQ(IpcSend(title, &data, &reply), IpcTakenNoReply);
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 5000u - 1000);  // the reply bound
    EXPECT_LE(took, 5000u + 7000);
    EXPECT_EQ(reply.Size(), 0u);
    EXPECT_EQ(phone.Taken().size(), 1u);  // sent once, never again
}
