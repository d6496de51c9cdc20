// Delivery between real processes: tamblo.exe hands its record to a running
// test phone, routes it by phone number identifier, and when no phone runs
// starts the one found beside it and repeats the call until it is confirmed.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/e2e/TestPhone.h"

using namespace e2e;

namespace {
// The folder above a test folder: tamblo runs from there, so that the
// phone's working directory cannot be inherited by accident.
std::string ParentOf(const std::string& folder)
{
    std::string f = folder.substr(0, folder.size() - 1);
    return f.substr(0, f.rfind('\\') + 1);
}

std::string WithoutSlash(const std::string& folder) { return folder.substr(0, folder.size() - 1); }

TRun RunTambloFromParent(const std::string& folder, const std::string& url, DWORD timeoutMs)
{
    TProcess p("\"" + folder + "tamblo.exe\" \"" + url + "\"", ParentOf(folder));
    if (!p.Started()) throw std::runtime_error("cannot start tamblo.exe in " + folder);
    return p.Wait(timeoutMs);
}

std::string StartedWith(const std::string& exePath, int phoneId)
{
    return "\"" + exePath + "\" /MULTIPLE /PHONEID=" + std::to_string(phoneId) + " /nosplash";
}
}  // namespace

TEST(Delivery, CommandsReachARunningPhoneAsExactRecordsWithoutReplyAddress)
{
    std::string folder = FreshFolder("exact");
    CopyProgram("tamblo.exe", folder);
    SetPhoneMode("confirm");
    // The phone runs as quorrel.exe: a wrongful start would log a second start.
    TStartedPhone phone(folder, 101, "quorrel.exe");
    ASSERT_TRUE(phone.Ready());

    const std::string digits300 = std::string(100, '1') + std::string(100, '2') + std::string(100, '3');
    struct {
        std::string url;
        uint8_t code;
        std::string text;
    } cases[] = {
        {"callto:+123?PHONEID=101", 0, "+123"},
        {"hangup:?PHONEID=101", 1, ""},
        {"mute:1?PHONEID=101", 2, "1"},
        {"sip://200/300?PHONEID=101", 0, "200300"},
        {"tel:" + digits300 + "?PHONEID=101", 0, digits300.substr(0, 255)},
    };
    for (const auto& c : cases) {
        TRun run = RunTambloFromParent(folder, c.url, 30000);
        EXPECT_TRUE(run.Ended) << c.url;
        EXPECT_EQ(run.ExitCode, 0u) << c.url;
    }

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u) << "no phone start while the phone's window exists";
    EXPECT_TRUE(log.ReplySizes.empty()) << "no reply was asked for";
    ASSERT_EQ(log.Requests.size(), std::size(cases)) << "one send per run, no retries";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TPhoneRequest& r = log.Requests[i];
        EXPECT_EQ(r.Size, 258u) << cases[i].url;
        EXPECT_EQ(r.Hex, RecordHex(cases[i].code, cases[i].text)) << cases[i].url;
        EXPECT_FALSE(r.ReplyAddress) << cases[i].url;
        EXPECT_TRUE(r.Sender) << cases[i].url;
    }
}

TEST(Delivery, IdentifierReachesOnlyTheInstanceWithItsSuffix)
{
    std::string a = FreshFolder("route-a"), b = FreshFolder("route-b"), t = FreshFolder("route-t");
    CopyProgram("tamblo.exe", t);
    SetPhoneMode("confirm");
    TStartedPhone phoneA(a, 102), phoneB(b, 103);
    ASSERT_TRUE(phoneA.Ready() && phoneB.Ready());

    struct {
        const char* url;
        size_t toA, toB;
    } steps[] = {
        {"callto:5?PHONEID=102", 1, 0},
        {"mute:9?PHONEID=103", 1, 1},
        {"callto:6?PHONEID=104", 1, 1},  // no such instance and no phone beside tamblo: dropped
        {"callto:7?PHONEID=1020", 1, 1},
        {"callto:8?x=1&PHONEID=102", 2, 1},
    };
    for (const auto& s : steps) {
        TRun run = RunTambloFromParent(t, s.url, 30000);
        EXPECT_TRUE(run.Ended && run.ExitCode == 0) << s.url;
        EXPECT_EQ(ReadPhoneLog(a).Requests.size(), s.toA) << s.url;
        EXPECT_EQ(ReadPhoneLog(b).Requests.size(), s.toB) << s.url;
    }
    EXPECT_EQ(ReadPhoneLog(a).Requests.at(0).Hex, RecordHex(0, "5"));
    EXPECT_EQ(ReadPhoneLog(a).Requests.at(1).Hex, RecordHex(0, "8"));
    EXPECT_EQ(ReadPhoneLog(b).Requests.at(0).Hex, RecordHex(2, "9"));
}

// A call with no phone window: tamblo starts quorrel.exe beside it and
// repeats the call, asking for a reply, until the phone confirms. Runs the
// call, checks what every start must show and returns the phone's log.
TPhoneLog RunStart(const std::string& name, const char* mode, const char* earlier, const char* settings,
                   int phoneId, TRun& run)
{
    std::string folder = FreshFolder("start-" + name);
    CopyProgram("tamblo.exe", folder);
    CopyTestPhone(folder, "quorrel.exe");
    if (settings) WriteFileBytes(folder + "tamblo.ini", settings);
    SetPhoneMode(mode, earlier);

    run = RunTambloFromParent(folder, "callto:+42?PHONEID=" + std::to_string(phoneId), 120000);
    bool ended = EndPhones(ChannelName(phoneId));
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(ended);

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u);
    if (!log.Starts.empty()) {
        EXPECT_EQ(log.Starts[0].CommandLine, StartedWith(folder + "quorrel.exe", phoneId));
        EXPECT_EQ(log.Starts[0].Cwd, WithoutSlash(folder));
    }
    for (const TPhoneRequest& r : log.Requests) {
        EXPECT_EQ(r.Hex, RecordHex(0, "+42")) << "the same record on every try";
        EXPECT_TRUE(r.ReplyAddress);
    }
    return log;
}

const char* const FixedTiming = "[COMMON]\r\nQuickStart=0\r\n";

// With QuickStart=0, the ten fixed tries alone.
struct TStartCase {
    const char* Name;
    const char* Mode;
    const char* Earlier;   // what confirm-on=K does before the K-th request
    const char* Settings;  // tamblo.ini
    int PhoneId;
    size_t Requests;       // sends the phone takes
    DWORD FirstGapMs;      // expected pause between consecutive requests
    DWORD LaterGapMs;      // after the second one
};

// The case's name stands for it in the test's name.
void PrintTo(const TStartCase& c, std::ostream* os) { *os << c.Name; }

class DeliveryStart : public testing::TestWithParam<TStartCase> {};

TEST_P(DeliveryStart, StartsThePhoneInItsFolderAndStopsAtTheFirstConfirmation)
{
    const TStartCase& c = GetParam();
    TRun run;
    TPhoneLog log = RunStart(c.Name, c.Mode, c.Earlier, c.Settings, c.PhoneId, run);
    ASSERT_EQ(log.Requests.size(), c.Requests);

    // 5.5 s before the first repeated send (the phone started a little
    // after tamblo began that sleep), then 500 ms plus what the send took.
    EXPECT_GE(log.Requests[0].Tick, 3000u);
    EXPECT_LE(log.Requests[0].Tick, 5500u + 3000u);
    for (size_t i = 1; i < log.Requests.size(); ++i) {
        DWORD gap = log.Requests[i].Tick - log.Requests[i - 1].Tick;
        DWORD expected = i == 1 ? c.FirstGapMs : c.LaterGapMs;
        EXPECT_GE(gap, expected - 50) << "before request " << i + 1;
        EXPECT_LE(gap, expected + 3000) << "before request " << i + 1;
    }
    EXPECT_GE(run.Milliseconds, 5500u + 500u * static_cast<DWORD>(c.Requests - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DeliveryStart,
    testing::Values(TStartCase{"Confirm", "confirm", "", FixedTiming, 105, 1, 0, 0},
                    TStartCase{"EmptyReply", "empty", "", FixedTiming, 106, 1, 0, 0},
                    TStartCase{"ConfirmOnThird", "confirm-on=3", "", " [ common ]\r\n quickstart = 0 \r\n", 107, 3,
                               500, 500},
                    // Took the call with a reply address and never replied:
                    // the phone has the call and is not sent it again.
                    TStartCase{"NoReplyEndsTheTries", "confirm-on=3", "silent", FixedTiming, 108, 1, 0, 0},
                    TStartCase{"NeverConfirms", "refuse", "", FixedTiming, 109, 10, 500, 500}));

// Quick start: the started phone is asked as soon as its window is up, then
// every 500 ms until it answers; from 5.5 s on the ten fixed tries follow as
// ever.
struct TQuickCase {
    const char* Name;
    const char* Mode;
    const char* Settings;  // tamblo.ini, or null
    int PhoneId;
    size_t Requests;       // 0: never confirmed, so early ones and then the ten fixed tries
    DWORD FirstMinMs, FirstMaxMs;  // the first request, in the phone's time
};

void PrintTo(const TQuickCase& c, std::ostream* os) { *os << c.Name; }

class QuickStart : public testing::TestWithParam<TQuickCase> {};

TEST_P(QuickStart, AsksThePhoneOnceItsWindowIsUpAndKeepsTheFixedTries)
{
    const TQuickCase& c = GetParam();
    TRun run;
    TPhoneLog log = RunStart(c.Name, c.Mode, "", c.Settings, c.PhoneId, run);
    const std::vector<TPhoneRequest>& r = log.Requests;
    ASSERT_FALSE(r.empty());
    EXPECT_GE(r[0].Tick, c.FirstMinMs);
    EXPECT_LE(r[0].Tick, c.FirstMaxMs);

    // The fixed tries begin where the last ten requests do.
    size_t fixed = r.size();
    if (c.Requests == 0) {
        // The early asks end at the first answer that is no confirmation.
        ASSERT_EQ(r.size(), 1u + 10u);
        fixed = r.size() - 10;
        EXPECT_GE(r[fixed].Tick, 3000u);
        EXPECT_LE(r[fixed].Tick, 5500u + 3000u);
        EXPECT_GE(run.Milliseconds, 5500u + 9 * 500u);
    } else {
        EXPECT_EQ(r.size(), c.Requests);
    }
    for (size_t i = 1; i < r.size(); ++i)
        if (i != fixed) EXPECT_GE(r[i].Tick - r[i - 1].Tick, 450u) << "before request " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, QuickStart,
    testing::Values(
        // Confirmed well before the first fixed try, and asked once.
        TQuickCase{"WindowAtOnce", "confirm", nullptr, 521, 1, 0, 4000},
        TQuickCase{"AnyOtherValueIsQuick", "confirm", "[COMMON]\r\nQuickStart=no\r\n", 522, 1, 0, 4000},
        TQuickCase{"WindowAfter2s", "late-window=2000", nullptr, 523, 1, 2000, 4500},
        // Too late for the early asks: one of the fixed tries finds it.
        TQuickCase{"WindowAfter7s", "late-window=7000", nullptr, 524, 1, 7000, 7000 + 500 + 3000},
        TQuickCase{"ConfirmsOnlyTheThird", "confirm-on=3", nullptr, 525, 3, 0, 4000},
        TQuickCase{"NeverConfirms", "refuse", nullptr, 526, 0, 0, 4000}));

TEST(Delivery, HangUpAndMuteWithoutPhoneStartNothingEvenWithThePhoneBeside)
{
    std::string folder = FreshFolder("nostart");
    CopyProgram("tamblo.exe", folder);
    CopyTestPhone(folder, "quorrel.exe");
    SetPhoneMode("confirm");
    for (const char* url : {"hangup:?PHONEID=110", "mute:2?PHONEID=110", "HANGUP://x?PHONEID=110"}) {
        TRun run = RunTambloFromParent(folder, url, 30000);
        EXPECT_TRUE(run.Ended && run.ExitCode == 0) << url;
        EXPECT_LT(run.Milliseconds, 5500u) << url << ": no retry sleeps";
    }
    // The runs ended: a phone one of them started runs beside them and logs its start.
    EXPECT_TRUE(WaitForPhoneLogs(folder));
    EXPECT_FALSE(PathExists(folder + "testphone.log")) << "no phone started";
}

// A running phone that hangs 8 s inside its handling of the call: the send
// gives up after 5 s, and the call is neither sent again nor does it start a
// second phone beside the busy one.
TEST(Delivery, BusyPhoneGetsTheCallOnceAndNoTwin)
{
    std::string folder = FreshFolder("busy");
    CopyProgram("tamblo.exe", folder);
    CopyTestPhone(folder, "quorrel.exe");
    SetPhoneMode("hang-once=8000");
    TStartedPhone phone(folder, 527, "phone.exe");  // logs beside quorrel.exe: a twin would show
    ASSERT_TRUE(phone.Ready());

    TRun run = RunTambloFromParent(folder, "callto:+42?PHONEID=527", 60000);
    EXPECT_TRUE(run.Ended && run.ExitCode == 0);
    // Once the phone is itself again, nothing more has come.
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutA(FindWindowA(nullptr, ChannelName(527).c_str()), WM_NULL, 0, 0, SMTO_NORMAL,
                                    20000, &answer));
    EXPECT_TRUE(WaitForPhoneLogs(folder));
    EXPECT_TRUE(EndPhones(ChannelName(527)));

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u) << "no second phone";
    ASSERT_EQ(log.Requests.size(), 1u);
    EXPECT_EQ(log.Requests[0].Hex, RecordHex(0, "+42"));
    EXPECT_FALSE(log.Requests[0].ReplyAddress);
}

// Hang-up and mute never read the settings file, so one that another program
// holds shows no error box. A call reads it for QuickStart too, and one it
// cannot read costs the call nothing when a phone lies beside tamblo.
TEST(Delivery, SettingsFileHeldByAnotherProgramShowsNoBox)
{
    std::string folder = FreshFolder("held-settings");
    CopyProgram("tamblo.exe", folder);
    const std::string ini = folder + "tamblo.ini";
    WriteFileBytes(ini, "[COMMON]\r\nExeName=quorrel.exe\r\nQuickStart=0\r\n");
    HANDLE held = CreateFileA(ini.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SetPhoneMode("confirm");

    for (const char* url : {"hangup:?PHONEID=528", "mute:1?PHONEID=528"}) {
        TRun run = RunTambloFromParent(folder, url, 20000);
        EXPECT_TRUE(run.Ended) << url << ": a box holds the run";
        EXPECT_EQ(run.ExitCode, 0u) << url;
    }
    CopyTestPhone(folder, "quorrel.exe");
    TRun run = RunTambloFromParent(folder, "callto:+42?PHONEID=528", 60000);
    EXPECT_TRUE(EndPhones(ChannelName(528)));
    CloseHandle(held);
    EXPECT_TRUE(run.Ended) << "a box holds the call";
    EXPECT_EQ(run.ExitCode, 0u);
    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u);
    ASSERT_EQ(log.Requests.size(), 1u);
    EXPECT_LT(log.Requests[0].Tick, 4000u) << "unread settings: quick start";
}

// Which file is started: the first of Pellim.exe, Vostrel.exe, quorrel.exe
// that exists beside tamblo, else the settings file's COMMON/ExeName.
struct TLookupCase {
    const char* Name;
    std::vector<std::string> Phones;  // copies of the test phone, relative to the folder
    const char* Settings;             // tamblo.ini, or null
    std::string Started;              // the one that must start
    int PhoneId;
};

void PrintTo(const TLookupCase& c, std::ostream* os) { *os << c.Name; }

class DeliveryLookup : public testing::TestWithParam<TLookupCase> {};

TEST_P(DeliveryLookup, StartsTheFoundPhoneWithItsFolderAsWorkingDirectory)
{
    const TLookupCase& c = GetParam();
    std::string folder = FreshFolder(std::string("lookup-") + c.Name);
    CopyProgram("tamblo.exe", folder);
    for (const std::string& p : c.Phones) {
        std::string::size_type slash = p.rfind('\\');
        if (slash != std::string::npos) CreateDirectoryA((folder + p.substr(0, slash)).c_str(), nullptr);
        CopyTestPhone(folder, p);
    }
    if (c.Settings) WriteFileBytes(folder + "tamblo.ini", c.Settings);
    SetPhoneMode("confirm");

    TRun run = RunTambloFromParent(folder, "tel:9?PHONEID=" + std::to_string(c.PhoneId), 60000);
    EndPhones(ChannelName(c.PhoneId));
    EXPECT_TRUE(run.Ended && run.ExitCode == 0);

    const std::string exe = folder + c.Started;
    const std::string phoneFolder = exe.substr(0, exe.rfind('\\') + 1);
    TPhoneLog log = ReadPhoneLog(phoneFolder);
    ASSERT_EQ(log.Starts.size(), 1u);
    EXPECT_EQ(log.Starts[0].CommandLine, StartedWith(exe, c.PhoneId));
    EXPECT_EQ(log.Starts[0].Cwd, WithoutSlash(phoneFolder));
    EXPECT_EQ(log.Requests.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DeliveryLookup,
    testing::Values(
        TLookupCase{"QuorrelAlone", {"quorrel.exe"}, nullptr, "quorrel.exe", 111},
        TLookupCase{"VostrelBeforeQuorrel", {"quorrel.exe", "Vostrel.exe"}, nullptr, "Vostrel.exe", 112},
        TLookupCase{"PellimFirst", {"quorrel.exe", "Vostrel.exe", "Pellim.exe"}, nullptr, "Pellim.exe", 113},
        TLookupCase{"SettingsFileInSubfolder", {"phones\\my phone.exe"},
                    "; the phone of this install\r\n[COMMON]\r\nExeName = phones\\my phone.exe\r\n",
                    "phones\\my phone.exe", 114},
        TLookupCase{"FixedNameBeatsSettings", {"quorrel.exe", "other.exe"}, "[COMMON]\r\nExeName=other.exe\r\n",
                    "quorrel.exe", 115},
        TLookupCase{"SettingsFileWithByteOrderMark", {"other.exe"}, "\xEF\xBB\xBF[COMMON]\r\nExeName=other.exe\r\n",
                    "other.exe", 116}));
