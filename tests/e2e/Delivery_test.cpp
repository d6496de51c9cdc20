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
    TTestPhone phone(folder, 101, "quorrel.exe");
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
    TTestPhone phoneA(a, 102), phoneB(b, 103);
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

// The road with no phone window: tamblo starts quorrel.exe beside it and
// repeats the call, asking for a reply, until the phone confirms.
struct TStartCase {
    const char* Name;
    const char* Mode;
    const char* Earlier;   // what confirm-on=K does before the K-th request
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
    std::string folder = FreshFolder(std::string("start-") + c.Name);
    CopyProgram("tamblo.exe", folder);
    CopyTestPhone(folder, "quorrel.exe");
    SetPhoneMode(c.Mode, c.Earlier);
    const std::string url = "callto:+42?PHONEID=" + std::to_string(c.PhoneId);

    TRun run = RunTambloFromParent(folder, url, 120000);
    bool ended = EndPhones(ChannelName(c.PhoneId));
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(ended);

    TPhoneLog log = ReadPhoneLog(folder);
    ASSERT_EQ(log.Starts.size(), 1u);
    EXPECT_EQ(log.Starts[0].CommandLine, StartedWith(folder + "quorrel.exe", c.PhoneId));
    EXPECT_EQ(log.Starts[0].Cwd, WithoutSlash(folder));
    ASSERT_EQ(log.Requests.size(), c.Requests);
    for (const TPhoneRequest& r : log.Requests) {
        EXPECT_EQ(r.Hex, RecordHex(0, "+42")) << "the same record on every try";
        EXPECT_TRUE(r.ReplyAddress);
    }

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
    DWORD sleeps = 5500 + 500 * static_cast<DWORD>(c.Requests - 1);
    EXPECT_GE(run.Milliseconds, sleeps);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DeliveryStart,
    testing::Values(TStartCase{"Confirm", "confirm", "", 105, 1, 0, 0},
                    TStartCase{"EmptyReply", "empty", "", 106, 1, 0, 0},
                    TStartCase{"ConfirmOnThird", "confirm-on=3", "", 107, 3, 500, 500},
                    // code 3 (no reply within 5 s) is a failed try, and the loop goes on
                    TStartCase{"SilentUntilThird", "confirm-on=3", "silent", 108, 3, 5500, 5500},
                    TStartCase{"NeverConfirms", "refuse", "", 109, 10, 500, 500}));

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
    EXPECT_FALSE(WaitForWindow(ChannelName(110), 1500));
    EXPECT_FALSE(PathExists(folder + "testphone.log"));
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
