// A 32-bit tamblo with a 64-bit phone and the reverse: the request reaches
// the phone, and the phone's reply finds its way back to the sender's window,
// whichever side is the wider one. Both builds share the dist folder.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/e2e/Harness.h"
#include "tools/CommonTools_win.h"

using namespace e2e;

namespace {
struct TPairing {
    const char* Name;
    const char* Tamblo;  // file in the dist folder
    const char* Phone;
};

const TPairing Pairings[] = {
    {"32-bit tamblo, 64-bit phone", TAMBLO32_FILE, SAMPLE_PHONE_EXE_FILE},
    {"64-bit tamblo, 32-bit phone", TAMBLO_EXE_FILE, SAMPLE_PHONE32_FILE},
};

// The pairing's programs in a fresh folder, as tamblo.exe and phoneAs.
std::string FolderFor(const TPairing& p, const std::string& name, const std::string& phoneAs)
{
    for (const char* file : {p.Tamblo, p.Phone})
        if (!PathExists(DistFolder() + file))
            throw std::runtime_error(std::string("no ") + file + " in the dist folder: build both configurations");
    std::string folder = FreshFolder(name);
    CopyDistFile(p.Tamblo, folder, "tamblo.exe");
    CopyDistFile(p.Phone, folder, phoneAs);
    return folder;
}

int Count(const std::vector<std::string>& lines, const std::string& line)
{
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}
}  // namespace

TEST(Bitness, CommandsReachARunningPhoneOfTheOtherWidth)
{
    int phoneId = 361;
    for (const TPairing& p : Pairings) {
        SCOPED_TRACE(p.Name);
        std::string folder = FolderFor(p, "bitness-running-" + std::to_string(phoneId), "sample-phone.exe");
        TSamplePhone phone(folder, phoneId);
        ASSERT_TRUE(phone.Ready());
        const std::string id = std::to_string(phoneId);
        for (const char* url : {"callto:123", "mute:1", "hangup:"}) {
            TRun run = RunTamblo(folder, std::string("\"") + url + "?PHONEID=" + id + "\"");
            EXPECT_TRUE(run.Ended) << url;
            EXPECT_EQ(run.ExitCode, 0u) << url;
        }
        // The sample phone reports only whole 258-byte records as commands.
        const std::string who = "phone " + id + ": ";
        std::vector<std::string> log = phone.Log();
        for (const std::string& line : {who + "call 123", who + "mute 1", who + "hang up"})
            EXPECT_EQ(Count(log, line), 1) << line;
        ++phoneId;
    }
}

TEST(Bitness, AStartedPhoneOfTheOtherWidthConfirmsAtTheFirstTry)
{
    int phoneId = 371;
    for (const TPairing& p : Pairings) {
        SCOPED_TRACE(p.Name);
        std::string folder = FolderFor(p, "bitness-start-" + std::to_string(phoneId), PhoneExeNames[0]);
        const std::string id = std::to_string(phoneId);
        TRun run = RunTamblo(folder, "\"callto:456?PHONEID=" + id + "\"", 60000);
        EXPECT_TRUE(run.Ended);
        EXPECT_EQ(run.ExitCode, 0u);

        HWND window = FindWindowA(nullptr, ChannelName(phoneId).c_str());
        ASSERT_NE(window, nullptr) << "the phone was not started";
        PostMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitForNoWindow(ChannelName(phoneId), 5000));
        const std::string who = "phone " + id + ": ";
        EXPECT_TRUE(WaitUntil([&] { return Count(ReadLines(SamplePhoneLogPath(folder)), who + "closed") == 1; }, 5000));
        // The reply crossed back at the first send: the phone took the call
        // once, where an unconfirmed one is sent ten times.
        EXPECT_EQ(Count(ReadLines(SamplePhoneLogPath(folder)), who + "call 456"), 1);
        ++phoneId;
    }
}
