// Links opened through the shell, as browsers, mail and chat programs and the
// command line hand them over, and the registration script that makes
// tamblo.exe their handler. Wine's shell looks handlers up in
// HKEY_CLASSES_ROOT alone (there the prefix's HKLM\Software\Classes; the
// user's HKCU\Software\Classes is not merged in), so the scenes register
// there, and the script writes its class keys there too under Wine.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "scripts_path.h"
#include "testphone_path.h"
#include "tests/e2e/Harness.h"
#include "tests/e2e/Registry.h"

using namespace e2e;

namespace {
const int PhoneId = 150;
const int RoutePhoneId = 1150;
const int RegisteredPhoneId = 1151;

class ShellOpen : public testing::Test {
protected:
    void SetUp() override
    {
        Folder = FreshFolder("shell");
        CopyProgram("tamblo.exe", Folder);
        ASSERT_TRUE(WriteValue(HKEY_CLASSES_ROOT, "callto", nullptr, "URL:callto") &&
                    WriteValue(HKEY_CLASSES_ROOT, "callto", "URL Protocol", "") &&
                    WriteCommand(HKEY_CLASSES_ROOT, "callto", CommandOf(Folder + "tamblo.exe")));
        Registered = true;
    }
    void TearDown() override
    {
        if (Registered) RegDeleteTreeA(HKEY_CLASSES_ROOT, "callto");
    }

    std::string Folder;
    bool Registered = false;
};
}  // namespace

// The shell puts the link into "%1" as it stands, quotes included, so a link
// can smuggle in a parameter 2. The file table is not tried after a call
// prefix: the link stays a call and no file is written.
TEST_F(ShellOpen, SmuggledQuoteLinkWritesNoFile)
{
    TSamplePhone phone(Folder, PhoneId);
    ASSERT_TRUE(phone.Ready());
    const std::string target = Folder + "smuggled.txt";
    OpenLink("callto:file:" + target + "?PHONEID=150\" \"WRITE:x");
    EXPECT_TRUE(PhoneReported(phone, "phone 150: call file:" + target));
    EXPECT_FALSE(PathExists(target));
}

namespace {
// Whether some process runs the program at path (no letter case).
bool ProgramRuns(const std::string& path)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const std::string name = path.substr(path.find_last_of('\\') + 1);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL ok = Process32First(snapshot, &entry); ok && !found; ok = Process32Next(snapshot, &entry)) {
        if (lstrcmpiA(entry.szExeFile, name.c_str()) != 0) continue;
        HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!p) continue;
        char image[MAX_PATH];
        DWORD size = sizeof image;
        found = QueryFullProcessImageNameA(p, 0, image, &size) && lstrcmpiA(image, path.c_str()) == 0;
        CloseHandle(p);
    }
    CloseHandle(snapshot);
    return found;
}

// A route by which programs hand a link to the shell: the command line of the
// program that opens it, or none for ShellExecuteExA in this process.
struct TShellRoute {
    const char* Name;
    std::string (*Opener)(const std::string& link);
};

const TShellRoute Routes[] = {
    {"ShellExecuteExA", [](const std::string&) { return std::string(); }},
    {"CmdStart", [](const std::string& link) { return "cmd.exe /c start \"\" \"" + link + "\""; }},
    {"Rundll32FileProtocolHandler",
     [](const std::string& link) { return "rundll32.exe url.dll,FileProtocolHandler " + link; }},
    {"Explorer", [](const std::string& link) { return "explorer.exe " + link; }},
};

void PrintTo(const TShellRoute& route, std::ostream* os) { *os << route.Name; }

class LinkRoute : public ShellOpen, public testing::WithParamInterface<TShellRoute> {};
}  // namespace

// Each route starts the handler once, with the link whole: the phone hears
// each call exactly once, with the text that a call of that link carries.
TEST_P(LinkRoute, EachLinkArrivesOnceAsItsCall)
{
    TSamplePhone phone(Folder, RoutePhoneId);
    ASSERT_TRUE(phone.Ready());
    ASSERT_TRUE(WaitUntil([&] { return !phone.Log().empty(); }, 5000));  // its "ready" line
    const struct {
        std::string Link, Call;
    } links[] = {
        {"callto://+49%20301/234?PHONEID=1150", "phone 1150: call +49%20301234"},
        {"callto:+777?x=1&PHONEID=1150", "phone 1150: call +777"},
    };
    for (const auto& l : links) {
        const size_t before = phone.Log().size();
        const std::string opener = GetParam().Opener(l.Link);
        if (opener.empty()) {
            OpenLink(l.Link);
        } else {
            TProcess p(opener);
            ASSERT_TRUE(p.Started()) << opener;
            EXPECT_TRUE(p.Wait(30000).Ended) << opener;
        }
        // The opener has started the handler by the time it ends.
        EXPECT_TRUE(WaitUntil([&] { return !ProgramRuns(Folder + "tamblo.exe"); }, 30000)) << l.Link;
        EXPECT_TRUE(PhoneReported(phone, l.Call)) << l.Link;
        std::vector<std::string> log = phone.Log();
        EXPECT_EQ(std::vector<std::string>(log.begin() + std::min(before, log.size()), log.end()),
                  std::vector<std::string>{l.Call})
            << l.Link;
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, LinkRoute, testing::ValuesIn(Routes),
                         [](const testing::TestParamInfo<TShellRoute>& info) { return info.param.Name; });

namespace {
const std::string OtherCommand = "\"C:\\Other Phone\\other.exe\" \"%1\"";

DWORD RunScript(const std::string& args)
{
    TProcess p("cmd.exe /c \"\"" TAMBLO_SCRIPTS_DIR "\\register-handler.cmd\" " + args + "\"");
    TRun run = p.Wait(120000);
    return run.Ended ? run.ExitCode : 99;
}


// The registration as Windows reads it, for the tamblo.exe at exe: every key
// and value the script writes for the user, with the expected text.
struct TValue {
    std::string Key;
    const char* Name;
    std::string Text;
};
std::vector<TValue> Registration(const std::string& exe)
{
    std::vector<TValue> values = {
        {"Software\\Classes\\tamblo.url", nullptr, "tamblo call link"},
        {"Software\\Classes\\tamblo.url", "URL Protocol", ""},
        {"Software\\Classes\\tamblo.url\\DefaultIcon", nullptr, exe + ",0"},
        {"Software\\Classes\\tamblo.url\\shell\\open\\command", nullptr, CommandOf(exe)},
        {"Software\\tamblo\\tamblo\\Capabilities", "ApplicationName", "tamblo"},
        {"Software\\tamblo\\tamblo\\Capabilities", "ApplicationDescription", "Hands call links to the phone program"},
        {"Software\\RegisteredApplications", "tamblo", "Software\\tamblo\\tamblo\\Capabilities"},
    };
    for (const char* s : Schemes)
        values.push_back({"Software\\tamblo\\tamblo\\Capabilities\\URLAssociations", s, "tamblo.url"});
    return values;
}

// Starts and ends each test with no registration of our schemes in the
// prefix; other programs hold sip2 for the user and phone for the machine.
class RegisterHandler : public testing::Test {
protected:
    void SetUp() override
    {
        Forget();
        Folder = FreshFolder("register") + "Program Files (x86)\\";
        CreateDirectoryA(Folder.c_str(), nullptr);
        Folder += "Phones & Co\\";
        CreateDirectoryA(Folder.c_str(), nullptr);
        CopyProgram("tamblo.exe", Folder);
        Exe = Folder + "tamblo.exe";
        ASSERT_TRUE(WriteCommand(HKEY_CURRENT_USER, std::string(UserClasses) + "sip2", OtherCommand));
        ASSERT_TRUE(WriteCommand(HKEY_CLASSES_ROOT, "phone", OtherCommand));
    }
    void TearDown() override { Forget(); }

    static void Forget()
    {
        for (const char* s : Schemes) {
            RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(UserClasses) + s).c_str());
            RegDeleteTreeA(HKEY_CLASSES_ROOT, s);
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url");
        RegDeleteTreeA(HKEY_CLASSES_ROOT, "tamblo.url");
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\tamblo");
        RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\RegisteredApplications", "tamblo");
    }

    // The per-user scheme keys are exe's, except those other programs hold.
    void ExpectSchemesOf(const std::string& exe)
    {
        for (const char* s : Schemes) {
            const std::string key = std::string(UserClasses) + s;
            const std::string command = ReadValue(HKEY_CURRENT_USER, key + "\\shell\\open\\command", nullptr);
            if (std::string(s) == "sip2") {
                EXPECT_EQ(command, OtherCommand);
            } else if (std::string(s) == "phone") {
                EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));
                EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "phone\\shell\\open\\command", nullptr), OtherCommand);
            } else {
                EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, nullptr), std::string("URL:") + s);
                EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, "URL Protocol"), "") << s;
                EXPECT_EQ(command, CommandOf(exe)) << s;
                // Under Wine the same keys in the classes root that its shell reads.
                EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, std::string(s) + "\\shell\\open\\command", nullptr), command)
                    << s;
            }
        }
    }

    std::string Folder, Exe;
};
}  // namespace

// Run by cmd.exe as a user runs it, from a folder whose name holds blanks,
// brackets and "&": the ProgID, the Capabilities, the RegisteredApplications
// value and the free scheme keys are there, a link opened through the shell
// reaches the phone, and a second run from elsewhere moves all of it along.
TEST_F(RegisterHandler, WritesTheRegistrationThatALinkFollows)
{
    ASSERT_EQ(RunScript("/settings " + Quoted(Exe)), 0u);
    for (const TValue& v : Registration(Exe))
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, v.Key, v.Name), v.Text) << v.Key << " " << (v.Name ? v.Name : "");
    ExpectSchemesOf(Exe);

    {
        TSamplePhone phone(Folder, RegisteredPhoneId);
        ASSERT_TRUE(phone.Ready());
        OpenLink("tel:+4711?PHONEID=1151");
        EXPECT_TRUE(PhoneReported(phone, "phone 1151: call +4711"));
    }

    // A move: removed at the old place, registered at the new one.
    const std::string movedFolder = FreshFolder("register-moved");
    CopyProgram("tamblo.exe", movedFolder);
    const std::string moved = movedFolder + "tamblo.exe";
    ASSERT_EQ(RunScript("/remove " + Quoted(Exe)), 0u);
    ASSERT_EQ(RunScript(Quoted(moved)), 0u);
    for (const TValue& v : Registration(moved))
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, v.Key, v.Name), v.Text) << v.Key << " " << (v.Name ? v.Name : "");
    ExpectSchemesOf(moved);

    EXPECT_NE(RunScript(Quoted(Folder + "missing.exe")), 0u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url\\shell\\open\\command", nullptr),
              CommandOf(moved));
}

// /remove takes away the ProgID, the Capabilities with the vendor key, the
// RegisteredApplications value and the scheme keys that still open this
// tamblo.exe; a scheme another program took over since, and the schemes other
// programs held before, stay as they are.
TEST_F(RegisterHandler, RemoveTakesAwayExactlyWhatItWrote)
{
    ASSERT_EQ(RunScript(Quoted(Exe)), 0u);
    ASSERT_TRUE(WriteCommand(HKEY_CURRENT_USER, std::string(UserClasses) + "tel", OtherCommand));

    ASSERT_EQ(RunScript("/remove " + Quoted(Exe)), 0u);
    for (const TValue& v : Registration(Exe))
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, v.Key, v.Name), "<missing>") << v.Key << " " << (v.Name ? v.Name : "");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\tamblo"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "tamblo.url"));
    for (const char* s : Schemes) {
        const std::string key = std::string(UserClasses) + s;
        const std::string scheme = s;
        if (scheme == "tel" || scheme == "sip2")
            EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key + "\\shell\\open\\command", nullptr), OtherCommand) << s;
        else
            EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key)) << s;
        if (scheme == "phone")
            EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "phone\\shell\\open\\command", nullptr), OtherCommand);
        else
            EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, s)) << s;
    }
}

// The injection as it comes: a link with a quote and blanks, opened through
// the shell by a program named like the phone (so that it is tamblo's parent,
// as a restart wants), with tamblo registered by the script. What follows the
// quote is no option: the call of parameter 1 reaches the running phone, and
// nothing is restarted.
TEST_F(RegisterHandler, SmuggledRestartIsNoRestart)
{
    ASSERT_EQ(RunScript(Quoted(Exe)), 0u);
    TSamplePhone phone(Folder, RegisteredPhoneId);
    ASSERT_TRUE(phone.Ready());
    CopyProgram("sample-phone.exe", Folder, "quorrel.exe");  // what a restart would start
    const std::string phoneLike = FreshFolder("shell-phone-like");
    ASSERT_TRUE(CopyFileA(TESTPHONE_DIR "\\opener.exe", (phoneLike + "quorrel.exe").c_str(), FALSE));

    const int restartedId = 241;
    const std::string restarted = ChannelName(restartedId);
    const std::string link = "callto:123?PHONEID=" + std::to_string(RegisteredPhoneId) +
                             "\" /restart /pid=1 /exe=quorrel.exe \"/params=/PHONEID=" + std::to_string(restartedId);
    TProcess opener("\"" + phoneLike + "quorrel.exe\" shell " + link, phoneLike);
    const TRun run = opener.Wait(40000);
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.ExitCode, 0u) << "the handler's exit code";
    EXPECT_TRUE(PhoneReported(phone, "phone " + std::to_string(RegisteredPhoneId) + ": call 123"));
    HWND again = WaitForWindow(restarted, 3000);
    EXPECT_EQ(again, nullptr) << "the link restarted the phone";
    if (again) PostMessageA(again, WM_CLOSE, 0, 0);
}
