// tamblo.exe's registration mode as a user runs it from a command prompt:
// "tamblo.exe /register" from folders of any name, beside other programs'
// schemes, and "/unregister", which takes exactly what the registration added.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "base/RegKey_win.h"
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

namespace {
const std::string RecordKey = "Software\\tamblo\\tamblo\\Registration";

bool ValueExists(HKEY root, const std::string& key, const char* name)
{
    return RegGetValueA(root, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool WriteRawValue(HKEY root, const std::string& key, const char* name, DWORD type, const std::string& data)
{
    TRegKey k;
    HKEY made = nullptr;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &made, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG r = RegSetValueExA(made, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                  static_cast<DWORD>(data.size()));
    RegCloseKey(made);
    return r == ERROR_SUCCESS;
}

// The lines of the record's value Entries, and the same written back.
std::vector<std::string> RecordLines()
{
    std::vector<char> buf(1 << 20);
    DWORD size = static_cast<DWORD>(buf.size());
    std::vector<std::string> lines;
    if (RegGetValueA(HKEY_CURRENT_USER, RecordKey.c_str(), "Entries", RRF_RT_REG_MULTI_SZ, nullptr, buf.data(), &size) !=
        ERROR_SUCCESS)
        return lines;
    for (const char* p = buf.data(); *p; p += strlen(p) + 1) lines.push_back(p);
    return lines;
}
bool WriteRecordLines(const std::vector<std::string>& lines)
{
    std::string raw;
    for (const std::string& line : lines) raw += line + '\0';
    return WriteRawValue(HKEY_CURRENT_USER, RecordKey, "Entries", REG_MULTI_SZ, raw + '\0');
}

// Starts each command line at once, in folder, and waits for all of them.
std::vector<DWORD> RunAtOnce(const std::vector<std::string>& commandLines, const std::string& folder)
{
    std::vector<TProcess> runs;
    for (const std::string& c : commandLines) runs.emplace_back(c, folder);
    std::vector<DWORD> codes;
    for (TProcess& p : runs) {
        const TRun r = p.Wait(60000);
        codes.push_back(r.Ended ? r.ExitCode : 99);
    }
    return codes;
}
}  // namespace

// Runs at once end as one after the other would: any number of /register
// leave one registration that one /unregister takes whole, and /register
// beside /unregister ends registered or not, never half of each.
TEST_F(RegisterMode, RunsAtOnceEndAsOneAfterTheOther)
{
    ASSERT_TRUE(WriteForeignSchemeKeys());
    const std::vector<std::string> before = Everything();
    const Installed tamblo("at once");
    const std::string reg = Quoted(tamblo.Exe()) + " /register", unreg = Quoted(tamblo.Exe()) + " /unregister";
    ASSERT_EQ(tamblo.Run("/register").ExitCode, 0u);
    const std::vector<std::string> registered = Everything();
    ASSERT_EQ(tamblo.Run("/unregister").ExitCode, 0u);
    ASSERT_EQ(Everything(), before);

    for (size_t n : {2, 5}) {
        const std::vector<DWORD> codes = RunAtOnce(std::vector<std::string>(n, reg), tamblo.Folder);
        EXPECT_EQ(codes, std::vector<DWORD>(n, 0)) << n << " at once";
        EXPECT_EQ(Everything(), registered) << n << " at once";
        const TResult removed = tamblo.Run("/unregister");
        EXPECT_NE(removed.Output.find("no longer registered"), std::string::npos) << removed.Output;
        EXPECT_EQ(Everything(), before) << n << " at once, then one /unregister";
    }
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(tamblo.Run("/register").ExitCode, 0u);
        EXPECT_EQ(RunAtOnce({reg, unreg}, tamblo.Folder), (std::vector<DWORD>{0, 0}));
        const std::vector<std::string> now = Everything();
        EXPECT_TRUE(now == registered || now == before) << "round " << round << ": a mix of both";
        ASSERT_EQ(tamblo.Run("/unregister").ExitCode, 0u);
        EXPECT_EQ(Everything(), before) << "round " << round;
    }
}

namespace {
// A moment in a run at which a test can end it, seen from outside: the
// registry shows how far it came.
struct TKillPoint {
    const char* What;
    bool Removal;  // in /unregister (after a whole /register), else in /register
    bool (*Reached)();
};
const std::string ProgIdCommand = "Software\\Classes\\tamblo.url\\shell\\open\\command";
const TKillPoint KillPoints[] = {
    {"register: the intent kept", false, [] { return ValueExists(HKEY_CURRENT_USER, RecordKey, "Intent"); }},
    {"register: the ProgID written", false, [] { return ValueExists(HKEY_CURRENT_USER, ProgIdCommand, nullptr); }},
    {"register: a scheme written", false,
     [] { return ValueExists(HKEY_CURRENT_USER, Tel + "\\shell\\open\\command", nullptr); }},
    {"register: the record written", false, [] { return ValueExists(HKEY_CURRENT_USER, RecordKey, "Entries"); }},
    {"unregister: the intent kept", true, [] { return ValueExists(HKEY_CURRENT_USER, RecordKey, "Intent"); }},
    {"unregister: the ProgID's command taken", true,
     [] { return !ValueExists(HKEY_CURRENT_USER, ProgIdCommand, nullptr); }},
    {"unregister: a scheme taken", true, [] { return !KeyExists(HKEY_CURRENT_USER, Tel + "\\shell"); }},
    {"unregister: the record taken", true, [] { return !ValueExists(HKEY_CURRENT_USER, RecordKey, "Entries"); }},
};

// Runs tamblo.exe with args and ends it the moment the point is reached
// (as a user's taskkill, or the machine going off, would); true when it was
// ended, false when it ended first.
bool KillWhen(const Installed& tamblo, const std::string& args, bool (*reached)())
{
    TProcess run(Quoted(tamblo.Exe()) + " " + args, tamblo.Folder);
    bool killed = false;
    const DWORD start = GetTickCount();
    while (!killed && run.Running() && GetTickCount() - start < 30000)
        if (reached()) killed = TerminateProcess(run.Handle(), 9) != 0;
    run.Wait(30000);
    return killed;
}
}  // namespace

// A run ended at any moment leaves what the next run mends: a /register and
// a /unregister after it leave the registry as it was before all of them, and
// so does a /unregister alone; never do tamblo's own leftovers count as
// another program's values.
TEST_F(RegisterMode, ARunKilledPartWayIsMendedByTheNext)
{
    ASSERT_TRUE(WriteForeignSchemeKeys());
    const Installed tamblo("killed");
    int killedRuns = 0, runs = 0;
    for (const TKillPoint& point : KillPoints)
        for (bool thenRegister : {true, false}) {
            const std::string what = std::string(point.What) + (thenRegister ? ", then /register" : "");
            ForgetRegistration();
            ASSERT_TRUE(WriteForeignSchemeKeys());
            // A value that another program had there: it must come back as it was.
            ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url\\DefaultIcon", nullptr,
                                   "C:\\Other\\icon.ico"));
            const std::vector<std::string> before = Everything();
            if (point.Removal) ASSERT_EQ(tamblo.Run("/register").ExitCode, 0u) << what;
            const bool killed = KillWhen(tamblo, point.Removal ? "/unregister" : "/register", point.Reached);
            killedRuns += killed;
            ++runs;
            if (thenRegister) {
                const TResult r = tamblo.Run("/register");
                EXPECT_EQ(r.ExitCode, 0u) << what << ": " << r.Output;
                EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, ProgIdCommand, nullptr), CommandOf(tamblo.Exe())) << what;
            }
            const TResult removed = tamblo.Run("/unregister");
            EXPECT_EQ(removed.ExitCode, 0u) << what << ": " << removed.Output;
            EXPECT_EQ(Everything(), before) << what << (killed ? " (killed)" : " (ended before the point)");
        }
    std::cout << killedRuns << " of " << runs << " runs were ended at their point\n";
}

// The record is the user's to write: one that names keys of other programs,
// HKLM from a per-user record, a command put back as another program's, or
// thousands of entries, is set aside with a message; removal then goes by
// what the keys hold, touches nothing outside the registration, and ends soon.
TEST_F(RegisterMode, ARecordThatNamesOtherKeysIsNotFollowed)
{
    const Installed tamblo("crafted");
    const std::string other = "Software\\Other Program";
    struct TCrafted {
        const char* What;
        std::vector<std::string> Lines;
    };
    std::vector<std::string> many;
    for (int i = 0; i < 2000; ++i) many.push_back("V\tU\t" + other + "\\k" + std::to_string(i) + "\tVal\tx\t0\t");
    const TCrafted crafted[] = {
        {"HKLM from a per-user record", {"V\tM\tSoftware\\Victim\tVal\tx\t0\t"}},
        {"another program's value", {"V\tU\t" + other + "\tVal\tx\t0\t"}},
        {"another program's command put back", {"V\tU\t" + other + "\tCommand\tx\t1\tevil.exe %1"}},
        {"a scheme's command put back as another program's",
         {"V\tU\tSoftware\\Classes\\tel\\shell\\open\\command\t" + CommandOf(tamblo.Exe()) + "\t1\tevil.exe %1"}},
        {"2,000 entries", many},
    };
    for (const TCrafted& c : crafted) {
        ForgetRegistration();
        ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, "Software\\Victim", "Val", "x"));
        ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, other, "Val", "x"));
        ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, other, "Command", "x"));
        ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, other + "\\k7", "Val", "x"));
        const std::vector<std::string> victims = {Snapshot(HKEY_LOCAL_MACHINE, "Software\\Victim").size() == 2
                                                      ? ReadValue(HKEY_LOCAL_MACHINE, "Software\\Victim", "Val")
                                                      : "<changed>",
                                                  ReadValue(HKEY_CURRENT_USER, other, "Val"),
                                                  ReadValue(HKEY_CURRENT_USER, other, "Command"),
                                                  ReadValue(HKEY_CURRENT_USER, other + "\\k7", "Val")};
        ASSERT_EQ(tamblo.Run("/register").ExitCode, 0u) << c.What;
        std::vector<std::string> lines = RecordLines();
        ASSERT_FALSE(lines.empty()) << c.What;
        lines.insert(lines.end(), c.Lines.begin(), c.Lines.end());
        ASSERT_TRUE(WriteRecordLines(lines)) << c.What;

        const DWORD began = GetTickCount();
        const TResult r = tamblo.Run("/unregister");
        const DWORD took = GetTickCount() - began;
        EXPECT_EQ(r.ExitCode, 0u) << c.What << ": " << r.Output;
        EXPECT_NE(r.Output.find("is not the registration's own"), std::string::npos) << c.What << ": " << r.Output;
        EXPECT_LT(took, 20000u) << c.What;
        EXPECT_EQ((std::vector<std::string>{ReadValue(HKEY_LOCAL_MACHINE, "Software\\Victim", "Val"),
                                            ReadValue(HKEY_CURRENT_USER, other, "Val"),
                                            ReadValue(HKEY_CURRENT_USER, other, "Command"),
                                            ReadValue(HKEY_CURRENT_USER, other + "\\k7", "Val")}),
                  victims)
            << c.What;
        ExpectNoRegistration(Schemes);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Victim");
        RegDeleteTreeA(HKEY_CURRENT_USER, other.c_str());
    }
}

// A key 200 levels deep below a scheme's key is another program's: the
// registration neither crashes nor writes there, names the type as
// another program's, and ends with 0; removal leaves the key whole.
TEST_F(RegisterMode, AKeyDeeperThanAnyOfTheRegistrationsIsAnotherProgramsKey)
{
    const std::string deep = Tel + "\\shell\\open\\command";
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, deep, nullptr, "\"C:\\Other\\other.exe\" \"%1\""));
    {
        TRegKey k;
        ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, deep.c_str()));
        HKEY parent = k.Get();
        std::vector<HKEY> opened;
        for (int level = 0; level < 200; ++level) {
            HKEY next = nullptr;
            ASSERT_EQ(RegCreateKeyExA(parent, "d", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &next, nullptr),
                      ERROR_SUCCESS)
                << level;
            opened.push_back(next);
            parent = next;
        }
        for (HKEY h : opened) RegCloseKey(h);
    }
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, std::string(UserClasses) + "sip\\shell\\open\\command\\d\\d\\d", nullptr,
                           ""));
    const std::vector<std::string> before = Snapshot(HKEY_CURRENT_USER, Tel);
    const Installed tamblo("deep");
    const TResult r = tamblo.Run("/register");
    EXPECT_EQ(r.ExitCode, 0u) << r.Output;
    EXPECT_NE(r.Output.find("Another program holds these link types: sip tel"), std::string::npos) << r.Output;
    EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, Tel), before);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\Classes\\callto\\shell\\open\\command", nullptr),
              CommandOf(tamblo.Exe()));
    EXPECT_EQ(tamblo.Run("/unregister").ExitCode, 0u);
    EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, Tel), before);
}

// Values that were there before the registration wrote its own come back
// as they were found, of every type and byte for byte; a text value with
// other data too.
TEST_F(RegisterMode, ValuesFoundBeforeComeBackByteForByte)
{
    const std::string progId = "Software\\Classes\\tamblo.url", caps = "Software\\tamblo\\tamblo\\Capabilities";
    const struct {
        std::string Key;
        const char* Name;
        DWORD Type;
        std::string Data;
    } found[] = {
        {progId, nullptr, REG_SZ, std::string("Another call link\0", 18)},
        {progId + "\\DefaultIcon", nullptr, REG_EXPAND_SZ, std::string("%SystemRoot%\\other.ico\0", 23)},
        {"Software\\RegisteredApplications", "tamblo", REG_EXPAND_SZ, std::string("%OTHER%\\Capabilities\0", 21)},
        {caps + "\\URLAssociations", "tel", REG_MULTI_SZ, std::string("one\0two\0\0", 9)},
        {caps, "ApplicationName", REG_BINARY, std::string("\x01\x00\xff", 3)},
        {caps, "ApplicationDescription", REG_SZ, std::string("with bytes after\0its end\0", 25)},
    };
    for (const auto& f : found) ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, f.Key, f.Name, f.Type, f.Data)) << f.Key;
    auto now = [&] {
        std::vector<std::string> all = Snapshot(HKEY_CURRENT_USER, progId);
        for (const std::string& line : Snapshot(HKEY_CURRENT_USER, "Software\\tamblo")) all.push_back(line);
        for (const std::string& line : Snapshot(HKEY_CURRENT_USER, "Software\\RegisteredApplications"))
            all.push_back(line);
        return all;
    };
    const std::vector<std::string> before = now();
    const Installed tamblo("found");
    ASSERT_EQ(tamblo.Run("/register").ExitCode, 0u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, progId, nullptr), "tamblo call link");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, progId + "\\DefaultIcon", nullptr), tamblo.Exe() + ",0");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, caps + "\\URLAssociations", "tel"), "tamblo.url");
    ASSERT_EQ(tamblo.Run("/unregister").ExitCode, 0u);
    EXPECT_EQ(now(), before);
}

// Under Wine both scopes write the same keys of HKEY_CLASSES_ROOT (a
// prefix's HKLM\Software\Classes), the only place its shell reads: each
// scope keeps to its own values there, and removing one, in either order,
// leaves the other one working, then removing that leaves nothing.
TEST_F(RegisterMode, UnderWineEachScopeKeepsToItsOwnClassKeys)
{
    if (!UnderWine()) GTEST_SKIP() << "Windows merges the two scopes' classes itself";
    const std::string base = FreshFolder("regmode-scopes");
    const Installed user("user", base), machine("machine", base);
    const std::string allUsers = " /allusers";
    struct TOrder {
        const char* What;
        bool UserFirst;   // registered first
        bool RemoveUser;  // removed first
    } orders[] = {{"user, machine; user removed", true, true}, {"user, machine; machine removed", true, false},
                  {"machine, user; user removed", false, true}, {"machine, user; machine removed", false, false}};
    for (const TOrder& o : orders) {
        ForgetRegistration();
        const std::vector<std::string> before = Everything();
        const std::vector<std::pair<const Installed*, std::string>> order =
            o.UserFirst ? std::vector<std::pair<const Installed*, std::string>>{{&user, ""}, {&machine, allUsers}}
                        : std::vector<std::pair<const Installed*, std::string>>{{&machine, allUsers}, {&user, ""}};
        for (const auto& run : order) ASSERT_EQ(run.first->Run("/register" + run.second).ExitCode, 0u) << o.What;
        const Installed& gone = o.RemoveUser ? user : machine;
        const Installed& kept = o.RemoveUser ? machine : user;
        const std::string keptArgs = o.RemoveUser ? allUsers : "";
        ASSERT_EQ(gone.Run("/unregister" + (o.RemoveUser ? std::string() : allUsers)).ExitCode, 0u) << o.What;
        for (const char* s : Schemes)
            EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, std::string(s) + "\\shell\\open\\command", nullptr),
                      CommandOf(kept.Exe()))
                << o.What << ": " << s;
        EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "tamblo.url", nullptr), "tamblo call link") << o.What;
        {
            TSamplePhone phone(kept.Folder, PhoneId);
            ASSERT_TRUE(phone.Ready());
            OpenLink("tel:+4718?PHONEID=1153");
            EXPECT_TRUE(PhoneReported(phone, "phone 1153: call +4718")) << o.What;
        }
        ASSERT_EQ(kept.Run("/unregister" + keptArgs).ExitCode, 0u) << o.What;
        EXPECT_EQ(Everything(), before) << o.What;
        for (const char* s : Schemes) EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, s)) << o.What << ": " << s;
    }
}

// Under Wine, after another program took a scheme's per-user key, a move
// and a new registration make the copy in HKEY_CLASSES_ROOT name the new
// path, never the one tamblo left.
TEST_F(RegisterMode, UnderWineAMoveUpdatesTheClassesRoot)
{
    if (!UnderWine()) GTEST_SKIP() << "Windows merges the user's classes into the classes root itself";
    const std::string base = FreshFolder("regmode-moved");
    const Installed first("first", base), second("second", base);
    ASSERT_EQ(first.Run("/register").ExitCode, 0u);
    ASSERT_TRUE(WriteCommand(HKEY_CURRENT_USER, Tel, OtherCommand));
    const TResult r = second.Run("/register");
    ASSERT_EQ(r.ExitCode, 0u) << r.Output;
    EXPECT_NE(r.Output.find("Another program holds these link types: tel"), std::string::npos) << r.Output;
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Tel + "\\shell\\open\\command", nullptr), OtherCommand);
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "tel\\shell\\open\\command", nullptr), CommandOf(second.Exe()));
    ASSERT_EQ(second.Run("/unregister").ExitCode, 0u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Tel + "\\shell\\open\\command", nullptr), OtherCommand);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "tel"));
}
