// tamblo.exe's registration mode as a user runs it from a command prompt:
// "tamblo.exe /register" from folders of any name, beside other programs'
// schemes, and "/unregister", which takes exactly what the registration added.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/Harness.h"
#include "tests/e2e/Registry.h"

using namespace e2e;

namespace {
const int PhoneId = 1153;
const std::string OtherCommand = "\"C:\\Other Phone\\other.exe\" \"%1\"";
const std::string Tel = std::string(UserClasses) + "tel";

struct TResult {
    DWORD ExitCode;
    std::string Output;  // what the command prompt shows, both streams
};

// tamblo.exe copied into the folder <name>, run there by cmd.exe.
class Installed {
public:
    explicit Installed(const std::string& name, const std::string& in = FreshFolder("regmode"))
        : Base(in), Folder(in + name + "\\")
    {
        CreateDirectoryA(Folder.c_str(), nullptr);
        CopyProgram("tamblo.exe", Folder);
    }
    TResult Run(const std::string& args) const
    {
        static int runs = 0;
        const std::string out = Base + "out-" + std::to_string(++runs) + ".txt";
        const DWORD code = RunCmd("tamblo.exe " + args + " >\"" + out + "\" 2>&1", Folder);
        return {code, ReadFileBytes(out)};
    }
    std::string Exe() const { return Folder + "tamblo.exe"; }
    const std::string Base;  // holds the folder and the output of each run
    const std::string Folder;
};

// Every key of the registration's places, for comparing before and after.
std::vector<std::string> Everything()
{
    std::vector<std::string> all;
    auto add = [&](HKEY root, const std::string& key) {
        for (const std::string& line : Snapshot(root, key)) all.push_back(line);
    };
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const char* s : Schemes) add(root, std::string(UserClasses) + s);
        add(root, "Software\\Classes\\tamblo.url");
        add(root, "Software\\tamblo");
        all.push_back(ReadValue(root, "Software\\RegisteredApplications", "tamblo"));
    }
    return all;
}

// Nothing of a registration is left: no ProgID, vendor key or
// RegisteredApplications value, and none of these schemes' keys.
template <typename TSchemes>
void ExpectNoRegistration(const TSchemes& schemes)
{
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "tamblo.url"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\tamblo"));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\RegisteredApplications", "tamblo"), "<missing>");
    for (const char* s : schemes) {
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(UserClasses) + s)) << s;
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, s)) << s;
    }
}

class RegisterMode : public testing::Test {
protected:
    void SetUp() override { ForgetRegistration(); }
    void TearDown() override { ForgetRegistration(); }
};

class RegisterFrom : public RegisterMode, public testing::WithParamInterface<const char*> {};

const char* const Names[] = {"a b", "R&D (x86) & Co", "a!b", "x !PATH! y", "c^d ^^", "Caf\xe9 \xc5ngstr\xf6m"};
const char* const NameCases[] = {"Blank", "AmpersandBrackets", "Bang", "BangPath", "Caret", "Letters"};
}  // namespace

// The path written is the folder's as it is called, a link through the shell
// reaches the phone there, and /unregister takes all of it away again.
TEST_P(RegisterFrom, WritesThePathAsItIsAndRemovesIt)
{
    const Installed tamblo(GetParam());
    const TResult r = tamblo.Run("/register");
    ASSERT_EQ(r.ExitCode, 0u) << r.Output;
    EXPECT_NE(r.Output.find("registered for this user: \"" + tamblo.Exe() + "\""), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("open tamblo now: callto2 callto sip2 sip tel phone kalvo virid"), std::string::npos)
        << r.Output;
    EXPECT_NE(r.Output.find("Default apps"), std::string::npos) << r.Output;
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url\\shell\\open\\command", nullptr),
              CommandOf(tamblo.Exe()));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url\\DefaultIcon", nullptr),
              tamblo.Exe() + ",0");
    for (const char* s : Schemes)
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, std::string(UserClasses) + s + "\\shell\\open\\command", nullptr),
                  CommandOf(tamblo.Exe()))
            << s;
    {
        TSamplePhone phone(tamblo.Folder, PhoneId);
        ASSERT_TRUE(phone.Ready());
        OpenLink("tel:+4716?PHONEID=1153");
        EXPECT_TRUE(PhoneReported(phone, "phone 1153: call +4716"));
    }
    const TResult removed = tamblo.Run("/unregister");
    ASSERT_EQ(removed.ExitCode, 0u) << removed.Output;
    EXPECT_NE(removed.Output.find("no longer registered"), std::string::npos) << removed.Output;
    ExpectNoRegistration(Schemes);
}

INSTANTIATE_TEST_SUITE_P(Names, RegisterFrom, testing::ValuesIn(Names),
                         [](const testing::TestParamInfo<const char*>& info) { return NameCases[info.index]; });

namespace {
std::wstring Wide(const std::string& ansi)
{
    std::wstring w(ansi.size(), L'\0');
    w.resize(MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &w[0],
                                 static_cast<int>(w.size())));
    return w;
}

// The REG_SZ value as the wide calls read it, or L"<missing>".
std::wstring ReadWideValue(HKEY root, const std::string& subKey)
{
    wchar_t data[2048];
    DWORD size = sizeof data;
    if (RegGetValueW(root, Wide(subKey).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return data;
}

// tamblo.exe at exe (a wide path) run with args, its output in a file; the
// exit code, or 99 when it did not start or end in time.
DWORD RunWide(const std::wstring& exe, const std::string& args, const std::string& out, std::string& output)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const HANDLE file = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = file;
    PROCESS_INFORMATION pi = {};
    std::wstring line = L"\"" + exe + L"\" " + Wide(args);
    DWORD code = 99;
    if (CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(file);
    output = ReadFileBytes(out);
    return code;
}

// Ends the phone that owns the window of that channel, by its id.
void EndPhoneWith(const std::string& channel)
{
    const HWND w = WaitForWindow(channel, 1000);
    DWORD pid = 0;
    if (w) GetWindowThreadProcessId(w, &pid);
    const HANDLE h = pid ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid) : nullptr;
    if (!h) return;
    TerminateProcess(h, 0);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
}
}  // namespace

// Folders in a script that the ANSI code page (here 1252) cannot spell: the
// registration writes the path as it is, a link through the shell reaches
// the phone, the phone named by the settings file beside tamblo.exe starts
// from there, and /unregister takes it all away.
TEST_F(RegisterMode, FoldersInAnyScript)
{
    if (GetACP() != 1252) GTEST_SKIP() << "the scene is for code page 1252, this is " << GetACP();
    const std::string base = FreshFolder("regmode-script");
    CopyProgram("tamblo.exe", base);
    CopyProgram("sample-phone.exe", base);
    const struct {
        const char* Script;
        const wchar_t* Name;
        int PhoneId;
    } folders[] = {{"Cyrillic", L"\u0422\u0435\u0441\u0442 \u043f\u0430\u043f\u043a\u0430", 1161},
                   {"Greek", L"\u0394\u03bf\u03ba\u03b9\u03bc\u03ae", 1162}};
    for (const auto& f : folders) {
        SCOPED_TRACE(f.Script);
        const std::wstring folder = Wide(base) + f.Name + L"\\";
        const std::wstring exe = folder + L"tamblo.exe";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        ASSERT_TRUE(CopyFileW(Wide(base + "tamblo.exe").c_str(), exe.c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(Wide(base + "sample-phone.exe").c_str(), (folder + L"other.exe").c_str(), FALSE));
        const std::string ini = "[COMMON]\r\nExeName=other.exe\r\n";
        const HANDLE h = CreateFileW((folder + L"tamblo.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                     nullptr);
        DWORD put = 0;
        WriteFile(h, ini.data(), static_cast<DWORD>(ini.size()), &put, nullptr);
        CloseHandle(h);

        std::string output;
        ASSERT_EQ(RunWide(exe, "/register", base + "out.txt", output), 0u) << output;
        const std::wstring command = L"\"" + exe + L"\" \"%1\"";
        EXPECT_TRUE(ReadWideValue(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url\\shell\\open\\command") == command);
        EXPECT_TRUE(ReadWideValue(HKEY_CURRENT_USER, Tel + "\\shell\\open\\command") == command);
        {
            TSamplePhone phone(base, PhoneId);
            ASSERT_TRUE(phone.Ready());
            OpenLink("tel:+4716?PHONEID=1153");
            EXPECT_TRUE(PhoneReported(phone, "phone 1153: call +4716"));
        }
        // No phone runs: the click starts the one the settings file names.
        OpenLink("tel:+4717?PHONEID=" + std::to_string(f.PhoneId));
        EXPECT_NE(WaitForWindow(ChannelName(f.PhoneId), 10000), nullptr) << "no phone started from the folder";
        EndPhoneWith(ChannelName(f.PhoneId));

        ASSERT_EQ(RunWide(exe, "/unregister", base + "out.txt", output), 0u) << output;
        EXPECT_NE(output.find("no longer registered"), std::string::npos) << output;
        ExpectNoRegistration(Schemes);
    }
}

// A folder past 260 characters: the shell starts no program from there, so
// the registration refuses it, saying why, with code 1, and writes nothing.
TEST_F(RegisterMode, RefusesAPathTheShellCannotStart)
{
    const std::vector<std::string> before = Everything();
    const std::string base = FreshFolder("regmode-long");
    CopyProgram("tamblo.exe", base);
    std::wstring folder = L"\\\\?\\" + Wide(base);
    for (int i = 0; i < 3; ++i) {
        folder += std::wstring(100, static_cast<wchar_t>(L'a' + i)) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    ASSERT_GT(folder.size() - 4, 300u);
    const std::wstring exe = folder + L"tamblo.exe";
    ASSERT_TRUE(CopyFileW(Wide(base + "tamblo.exe").c_str(), exe.c_str(), FALSE));
    // Started by its path without the \\?\ prefix, as a program past
    // MAX_PATH may be where the system allows long paths.
    std::string output;
    const DWORD code = RunWide(exe.substr(4), "/register", base + "out.txt", output);
    if (code == 99 && output.empty()) GTEST_SKIP() << "the system starts no program from a path past 260 characters";
    EXPECT_EQ(code, 1u) << output;
    EXPECT_NE(output.find("longer than 259 characters"), std::string::npos) << output;
    EXPECT_NE(output.find("nothing was changed"), std::string::npos) << output;
    EXPECT_EQ(Everything(), before);
}

// The shell reads "%x" in a command as a placeholder of its own (Wine's as an
// environment reference: "50% off %OS%" becomes "50 off OS"), so a folder
// with a percent sign is refused, saying why, and nothing is written.
TEST_F(RegisterMode, RefusesAFolderWithAPercentSign)
{
    const std::vector<std::string> before = Everything();
    const Installed tamblo("50% off %OS%");
    const TResult r = tamblo.Run("/register");
    EXPECT_EQ(r.ExitCode, 1u) << r.Output;
    EXPECT_NE(r.Output.find("percent sign"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("nothing was changed"), std::string::npos) << r.Output;
    EXPECT_EQ(Everything(), before);
}

// Other programs' scheme keys stay whole, registered and removed; the
// registration says which types they hold and how to choose tamblo.
TEST_F(RegisterMode, LeavesOtherProgramsSchemeKeysAlone)
{
    ASSERT_TRUE(WriteForeignSchemeKeys());
    const std::vector<std::string> before = ForeignSchemeKeys();
    const Installed tamblo("foreign");
    const TResult r = tamblo.Run("/register");
    ASSERT_EQ(r.ExitCode, 0u) << r.Output;
    EXPECT_NE(r.Output.find("open tamblo now: callto sip tel"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("Another program holds these link types: callto2 sip2 phone kalvo virid"),
              std::string::npos)
        << r.Output;
    EXPECT_EQ(ForeignSchemeKeys(), before);
    for (const char* s : FreeSchemes)
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, std::string(UserClasses) + s + "\\shell\\open\\command", nullptr),
                  CommandOf(tamblo.Exe()))
            << s;
    ASSERT_EQ(tamblo.Run("/unregister").ExitCode, 0u);
    EXPECT_EQ(ForeignSchemeKeys(), before);
    for (const char* s : FreeSchemes) {
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(UserClasses) + s)) << s;
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, s)) << s;
    }
}

// A key that another program made with only its name is tamblo's to use;
// removal gives it back with that name and nothing of tamblo's.
TEST_F(RegisterMode, RemovalLeavesAKeyThatHeldOnlyANameAsItWas)
{
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, Tel, nullptr, "URL:tel"));
    const std::vector<std::string> before = Snapshot(HKEY_CURRENT_USER, Tel);
    const Installed tamblo("name only");
    ASSERT_EQ(tamblo.Run("/register").ExitCode, 0u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Tel + "\\shell\\open\\command", nullptr), CommandOf(tamblo.Exe()));
    ASSERT_EQ(tamblo.Run("/unregister").ExitCode, 0u);
    EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, Tel), before);
}

// What another program changed or added after the registration is its own:
// removal takes tamblo's command and keeps a verb added beside it (with the
// name that makes the key a link type), and keeps a command put in its place.
TEST_F(RegisterMode, RemovalKeepsWhatAnotherProgramAddedSince)
{
    const Installed tamblo("later");
    ASSERT_EQ(tamblo.Run("/register").ExitCode, 0u);
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, Tel + "\\shell\\dial\\command", nullptr, OtherCommand));
    const std::string sip = std::string(UserClasses) + "sip";
    ASSERT_TRUE(WriteCommand(HKEY_CURRENT_USER, sip, OtherCommand));
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, "Software\\tamblo", "TraceFile", "%TEMP%\\tamblo-trace.log"));

    ASSERT_EQ(tamblo.Run("/unregister").ExitCode, 0u);
    EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, Tel),
              (std::vector<std::string>{Tel, Tel + "\\(default)=URL:tel", Tel + "\\URL Protocol=", Tel + "\\shell",
                                        Tel + "\\shell\\dial", Tel + "\\shell\\dial\\command",
                                        Tel + "\\shell\\dial\\command\\(default)=" + OtherCommand}));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, sip + "\\shell\\open\\command", nullptr), OtherCommand);
    // The trace switch is the user's own.
    EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, "Software\\tamblo"),
              (std::vector<std::string>{"Software\\tamblo", "Software\\tamblo\\TraceFile=%TEMP%\\tamblo-trace.log"}));
    for (const char* s : {"callto", "virid"}) EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(UserClasses) + s));
}

// Registered again after a move, the registration follows the new folder
// everywhere, and one removal takes both.
TEST_F(RegisterMode, FollowsAMoveAndRemovesEverything)
{
    const std::string base = FreshFolder("regmode-move");
    const Installed first("first", base), second("second", base);
    ASSERT_EQ(first.Run("/register").ExitCode, 0u);
    ASSERT_EQ(second.Run("/register").ExitCode, 0u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url\\shell\\open\\command", nullptr),
              CommandOf(second.Exe()));
    for (const char* s : Schemes) {
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, std::string(UserClasses) + s + "\\shell\\open\\command", nullptr),
                  CommandOf(second.Exe()))
            << s;
        EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, std::string(s) + "\\shell\\open\\command", nullptr),
                  CommandOf(second.Exe()))
            << s;
    }
    ASSERT_EQ(second.Run("/unregister").ExitCode, 0u);
    ExpectNoRegistration(Schemes);
}

// For every user: the same values under HKEY_LOCAL_MACHINE, none for the
// user; removed with /unregister /allusers.
TEST_F(RegisterMode, RegistersForEveryUserWithAllUsers)
{
    const Installed tamblo("machine");
    const TResult r = tamblo.Run("/register /allusers");
    ASSERT_EQ(r.ExitCode, 0u) << r.Output;
    EXPECT_NE(r.Output.find("registered for every user"), std::string::npos) << r.Output;
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\tel\\shell\\open\\command", nullptr),
              CommandOf(tamblo.Exe()));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\RegisteredApplications", "tamblo"),
              "Software\\tamblo\\tamblo\\Capabilities");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\tamblo"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Tel));
    ASSERT_EQ(tamblo.Run("/unregister /allusers").ExitCode, 0u);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\tamblo"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\tel"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\tamblo.url"));
}

// A key that cannot be written half way through (here a volatile key, below
// which no lasting key may be made): a clear message, exit code 1, and the
// registry as it was.
TEST_F(RegisterMode, AFailureLeavesTheRegistryAsItWas)
{
    HKEY shell = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url\\shell", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &shell, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(shell);
    const std::vector<std::string> before = Everything();
    const Installed tamblo("failing");
    const TResult r = tamblo.Run("/register");
    EXPECT_EQ(r.ExitCode, 1u) << r.Output;
    EXPECT_NE(r.Output.find("could not change HKEY_CURRENT_USER\\Software\\Classes\\tamblo.url"),
              std::string::npos)
        << r.Output;
    EXPECT_NE(r.Output.find("nothing was changed"), std::string::npos) << r.Output;
    EXPECT_EQ(Everything(), before);
    for (const char* s : Schemes) EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, s)) << s;
}

// A link is never a registration: the run stays a link run.
TEST_F(RegisterMode, ALinkCannotRegister)
{
    const Installed tamblo("link");
    const TRun run = RunTamblo(tamblo.Folder, "\"tel:1\" /register");
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\tamblo"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Tel));
}

// A registration without a record (as the earlier script made them) is
// removed by the rule alone, from the folder it names: the values that hold
// what this tamblo.exe writes and the scheme keys that hold only that, never
// another program's; run from another folder, it leaves it.
TEST_F(RegisterMode, RemovesARegistrationMadeWithoutARecord)
{
    const std::string base = FreshFolder("regmode-old");
    const Installed tamblo("old", base), elsewhere("elsewhere", base);
    ASSERT_TRUE(WriteForeignSchemeKeys());
    const std::vector<std::string> foreign = ForeignSchemeKeys();
    ASSERT_EQ(tamblo.Run("/register").ExitCode, 0u);
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\tamblo\\tamblo\\Registration"), ERROR_SUCCESS);
    const std::vector<std::string> unrecorded = Everything();

    const TResult other = elsewhere.Run("/unregister");
    EXPECT_EQ(other.ExitCode, 0u);
    EXPECT_NE(other.Output.find("was not registered"), std::string::npos) << other.Output;
    EXPECT_EQ(Everything(), unrecorded);

    ASSERT_EQ(tamblo.Run("/unregister").ExitCode, 0u);
    EXPECT_EQ(ForeignSchemeKeys(), foreign);
    ExpectNoRegistration(FreeSchemes);
}
