// tamblo.exe's registration mode as a user runs it from a command prompt:
// "tamblo.exe /register" from folders of any name, beside other programs'
// schemes, and "/unregister", which takes exactly what the registration added.
#include <windows.h>
#include <sddl.h>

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

// Folders in a script that the ANSI code page (here 1252) cannot spell, or
// whose name reads as text in both ANSI and UTF-8: the
// registration writes the path as it is, byte for byte, a link through the shell reaches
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
                   {"Greek", L"\u0394\u03bf\u03ba\u03b9\u03bc\u03ae", 1162},
                   // Text that is ANSI and UTF-8 alike, and UTF-8's bytes as ANSI letters.
                   {"both codes", L"CAF\u00c9\u2019S", 1163},
                   {"UTF-8 as ANSI", L"\u00c3\u00a9", 1164}};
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

// A key that holds only the name the registration writes is free for it;
// removal cannot tell that name from its own and takes the key whole, as
// Windows Installer takes every value it wrote (docs/packaging.md).
TEST_F(RegisterMode, AKeyThatHeldOnlyTheNameGoesWholeAtRemoval)
{
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, Tel, nullptr, "URL:tel"));
    const Installed tamblo("name only");
    ASSERT_EQ(tamblo.Run("/register").ExitCode, 0u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Tel + "\\shell\\open\\command", nullptr), CommandOf(tamblo.Exe()));
    ASSERT_EQ(tamblo.Run("/unregister").ExitCode, 0u);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Tel));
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

// Another tamblo.exe's keys are another program's, whatever its names: a
// second one registered beside the first (or the first moved away) takes
// none of its values, and its removal leaves the first whole; once the
// first is removed, the second gets every link type. (To move tamblo:
// /unregister, move, /register.)
TEST_F(RegisterMode, AnotherTamblosKeysStayItsOwn)
{
    ASSERT_TRUE(WriteForeignSchemeKeys());
    const std::vector<std::string> before = Everything();
    const std::string base = FreshFolder("regmode-two");
    const Installed first("first", base), second("second", base);
    ASSERT_EQ(first.Run("/register").ExitCode, 0u);
    const std::vector<std::string> registered = Everything();

    const TResult r = second.Run("/register");
    EXPECT_EQ(r.ExitCode, 0u) << r.Output;
    EXPECT_NE(r.Output.find("Another program holds these link types: callto2 callto sip2 sip tel phone kalvo virid"),
              std::string::npos)
        << r.Output;
    EXPECT_NE(r.Output.find("stay as they are: HKEY_CURRENT_USER\\Software\\Classes\\tamblo.url\\DefaultIcon"),
              std::string::npos)
        << r.Output;
    EXPECT_EQ(Everything(), registered);
    const TResult removed = second.Run("/unregister");
    EXPECT_EQ(removed.ExitCode, 0u) << removed.Output;
    EXPECT_NE(removed.Output.find("tamblo was not registered for this user"), std::string::npos) << removed.Output;
    EXPECT_EQ(Everything(), registered);

    ASSERT_EQ(first.Run("/unregister").ExitCode, 0u);
    EXPECT_EQ(Everything(), before);
    ASSERT_EQ(second.Run("/register").ExitCode, 0u);
    for (const char* s : FreeSchemes)
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, std::string(UserClasses) + s + "\\shell\\open\\command", nullptr),
                  CommandOf(second.Exe()))
            << s;
    ASSERT_EQ(second.Run("/unregister").ExitCode, 0u);
    EXPECT_EQ(Everything(), before);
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

// A key the run may not read is a failure, not a key that is missing: exit
// code 1, the key and the reason named, nothing changed; one it may not
// write names access the same way. Both for /register and /unregister.
TEST_F(RegisterMode, AKeyItMayNotReadOrWriteIsAFailureThatChangesNothing)
{
    const Installed tamblo("locked");
    const struct {
        const char* What;
        const char* Access;  // for everyone, with WRITE_DAC to undo it
        const char* Said;
    } locks[] = {
        {"unreadable", "D:P(A;;0x40000;;;WD)", "could not read HKEY_CURRENT_USER\\Software\\Classes\\tel"},
        {"read-only", "D:P(A;;0x60019;;;WD)", "could not change HKEY_CURRENT_USER\\Software\\Classes\\tel"},
    };
    auto lock = [](const char* access) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\tel", 0, WRITE_DAC, &k) != ERROR_SUCCESS) return false;
        PSECURITY_DESCRIPTOR sd = nullptr;
        const bool ok = ConvertStringSecurityDescriptorToSecurityDescriptorA(access, SDDL_REVISION_1, &sd, nullptr) &&
                        RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
        LocalFree(sd);
        RegCloseKey(k);
        return ok;
    };
    const char* const open = "D:P(A;;KA;;;WD)";
    for (const auto& l : locks) {
        SCOPED_TRACE(l.What);
        for (const char* mode : {"/register", "/unregister"}) {
            ForgetRegistration();
            ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, Tel, nullptr, "URL:tel"));
            if (std::string(mode) == "/unregister") ASSERT_EQ(tamblo.Run("/register").ExitCode, 0u);
            ASSERT_TRUE(lock(l.Access));
            const std::vector<std::string> before = Everything();
            const TResult r = tamblo.Run(mode);
            const std::vector<std::string> after = Everything();
            ASSERT_TRUE(lock(open));
            EXPECT_EQ(r.ExitCode, 1u) << mode << ": " << r.Output;
            EXPECT_NE(r.Output.find(l.Said), std::string::npos) << mode << ": " << r.Output;
            EXPECT_NE(r.Output.find("access denied"), std::string::npos) << mode << ": " << r.Output;
            EXPECT_NE(r.Output.find("nothing was changed"), std::string::npos) << mode << ": " << r.Output;
            EXPECT_EQ(after, before) << mode;
        }
    }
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

namespace {
const std::string ProgIdCommand = "Software\\Classes\\tamblo.url\\shell\\open\\command";
const std::string Capabilities = "Software\\tamblo\\tamblo\\Capabilities";

bool ValueExists(HKEY root, const std::string& key, const char* name)
{
    return RegGetValueA(root, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// A value written and read as its type and bytes, through the wide calls,
// which keep every byte of a text value.
bool WriteRawValue(HKEY root, const std::string& key, const char* name, DWORD type, const std::string& data)
{
    HKEY made = nullptr;
    if (RegCreateKeyExW(root, Wide(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &made, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG r = RegSetValueExW(made, name ? Wide(name).c_str() : nullptr, 0, type,
                                  reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    RegCloseKey(made);
    return r == ERROR_SUCCESS;
}
std::string ReadRawValue(HKEY root, const std::string& key, const char* name)
{
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, Wide(key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<missing>";
    DWORD type = 0, size = 0;
    std::string data;
    if (RegQueryValueExW(k, name ? Wide(name).c_str() : nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        RegQueryValueExW(k, name ? Wide(name).c_str() : nullptr, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
        data = std::to_string(type) + ":" + data;
    } else {
        data = "<missing>";
    }
    RegCloseKey(k);
    return data;
}
// UTF-16 text as the bytes of a value, without its end unless it holds one.
std::string Utf16(const std::wstring& text) { return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2); }
std::string Ended(const std::wstring& text) { return Utf16(text) + std::string(2, '\0'); }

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

    for (size_t n : {2, 10}) {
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
const TKillPoint KillPoints[] = {
    {"register: the ProgID's name written", false,
     [] { return ValueExists(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url", nullptr); }},
    {"register: the ProgID's command written", false, [] { return ValueExists(HKEY_CURRENT_USER, ProgIdCommand, nullptr); }},
    {"register: the Capabilities written", false,
     [] { return ValueExists(HKEY_CURRENT_USER, Capabilities, "ApplicationName"); }},
    {"register: the application listed", false,
     [] { return ValueExists(HKEY_CURRENT_USER, "Software\\RegisteredApplications", "tamblo"); }},
    {"register: a scheme's command written", false,
     [] { return ValueExists(HKEY_CURRENT_USER, Tel + "\\shell\\open\\command", nullptr); }},
    {"register: a scheme's name written", false, [] { return ValueExists(HKEY_CURRENT_USER, Tel, "URL Protocol"); }},
    {"unregister: the ProgID's command taken", true,
     [] { return !ValueExists(HKEY_CURRENT_USER, ProgIdCommand, nullptr); }},
    {"unregister: the application no longer listed", true,
     [] { return !ValueExists(HKEY_CURRENT_USER, "Software\\RegisteredApplications", "tamblo"); }},
    {"unregister: a scheme's command taken", true,
     [] { return !ValueExists(HKEY_CURRENT_USER, Tel + "\\shell\\open\\command", nullptr); }},
    {"unregister: a scheme taken", true, [] { return !KeyExists(HKEY_CURRENT_USER, Tel); }},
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

// A run ended at any moment leaves what the next run finishes: a /register
// and a /unregister after it leave the registry as it was before all of
// them, and so does a /unregister alone; never do tamblo's own leftovers
// count as another program's values.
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

// What any program may write below Software\\tamblo (here the record, the
// intent and the list of registrants that earlier releases kept, crafted)
// is never followed (the record of this registration goes, unread); and
// an all-users run reads nothing of the user's: a scheme another program
// holds for the user, and an installation the user lists in
// RegisteredApplications, change nothing of what it writes for every user
// or passes on.
TEST_F(RegisterMode, NeitherACraftedTreeNorTheUsersKeysSteerARun)
{
    const Installed tamblo("crafted");
    const std::string tree = "Software\\tamblo\\tamblo", other = "Software\\Other Program";
    const std::string evil = "\"C:\\evil.exe\" \"%1\"";
    const std::string entries = std::string("V\tM\tSoftware\\Victim\tVal\tx\t0\t\0") + "V\tU\t" + other +
                                "\tVal\tx\t0\t\0V\tM\tSoftware\\Classes\\sip\\shell\\open\\command\t" + evil + "\t0\t\0\0";
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, tree + "\\Registration", "Entries", REG_MULTI_SZ, entries));
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, tree + "\\Registration", "Intent", REG_MULTI_SZ,
                              std::string("unregister\0", 11) + entries));
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, tree + "\\PackageSchemes\\{0}", "Entries", REG_MULTI_SZ, entries));
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, "Software\\tamblo\\Registrants", "x", "0000000001|C:\\windows\\system32\\cmd.exe"));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, "Software\\Victim", "Val", "x"));
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, other, "Val", "x"));
    // The user's own: another program's sip, and an installation claiming tel
    // for a program that exists.
    ASSERT_TRUE(WriteCommand(HKEY_CURRENT_USER, std::string(UserClasses) + "sip", evil));
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, "Software\\RegisteredApplications", "Other Program", other + "\\Capabilities"));
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, other + "\\Capabilities\\URLAssociations", "tel", "Other.url"));
    const std::string cmd = CommandOf("C:\\windows\\system32\\cmd.exe");
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, "Software\\Classes\\Other.url\\shell\\open\\command", nullptr, cmd));
    // The user's tree as it was, but for the record of the user's own
    // registration, which the per-user run removes unread.
    std::vector<std::string> users;
    for (const std::string& line : Snapshot(HKEY_CURRENT_USER, "Software\\tamblo"))
        if (line.rfind(tree + "\\Registration", 0) != 0) users.push_back(line);
    const std::vector<std::string> victims = {ReadValue(HKEY_LOCAL_MACHINE, "Software\\Victim", "Val"),
                                              ReadValue(HKEY_CURRENT_USER, other, "Val")};

    for (const char* scope : {"", " /allusers"}) {
        SCOPED_TRACE(scope);
        const HKEY root = *scope ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const TResult r = tamblo.Run(std::string("/register") + scope);
        ASSERT_EQ(r.ExitCode, 0u) << r.Output;
        if (*scope) {
            EXPECT_NE(r.Output.find("open tamblo now: callto2 callto sip2 sip tel phone kalvo virid"), std::string::npos)
                << r.Output;
            EXPECT_EQ(ReadValue(root, "Software\\Classes\\sip\\shell\\open\\command", nullptr), CommandOf(tamblo.Exe()));
        }
        const TResult removed = tamblo.Run(std::string("/unregister") + scope);
        EXPECT_EQ(removed.ExitCode, 0u) << removed.Output;
        // The user's own list passes tel on to the program it names for the
        // user; the machine's, which has no such entry, to no one.
        EXPECT_EQ(ReadValue(root, std::string(UserClasses) + "tel\\shell\\open\\command", nullptr),
                  *scope ? "<missing>" : cmd);
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, std::string(UserClasses) + "sip\\shell\\open\\command", nullptr),
                  "<missing>");
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, std::string(UserClasses) + "sip\\shell\\open\\command", nullptr), evil);
        EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, "Software\\tamblo"), users);
        EXPECT_EQ((std::vector<std::string>{ReadValue(HKEY_LOCAL_MACHINE, "Software\\Victim", "Val"),
                                            ReadValue(HKEY_CURRENT_USER, other, "Val")}),
                  victims);
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(UserClasses) + "tel").c_str());
        RegDeleteTreeA(HKEY_CLASSES_ROOT, "tel");
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Victim");
    RegDeleteTreeA(HKEY_CURRENT_USER, other.c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\Other.url");
    RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\RegisteredApplications", "Other Program");
}

// What releases up to 1.1.0 kept of a registration (its record and intent
// below the application key, its entry among the registrants) goes with
// the next /register or /unregister of the scope, unread; another
// installation's (the package's of the same names, a vendor's
// registration, the other scope's) stays as it was; and a removal leaves
// no key of tamblo.
TEST_F(RegisterMode, EachRunRemovesWhatAnEarlierReleaseKeptOfItsRegistrationAlone)
{
    const Installed tamblo("earlier");
    const std::string record = "V\tU\tSoftware\\Classes\\tel\\shell\\open\\command\t\t" + CommandOf(tamblo.Exe()) +
                               "\t0\t" + std::string(1, '\0') + "K\tU\tSoftware\\Classes\\tel" + std::string(2, '\0');
    const std::string registrants = "Software\\tamblo\\Registrants";
    const std::string own = "Software\\tamblo\\tamblo\\Registration", package = "Software\\tamblo\\tamblo\\PackageSchemes",
                      product = package + "\\{6D1C3E5A-0B7F-4A29-9E48-2F1D7C6B3A10}",
                      vendor = "Software\\Pellim AB\\Pellim Link\\Registration";
    auto plant = [&](HKEY root, bool others) {
        bool ok = WriteRawValue(root, own, "Entries", REG_MULTI_SZ, record) &&
                  WriteRawValue(root, own, "Intent", REG_MULTI_SZ, std::string("register\0", 9) + record) &&
                  WriteValue(root, registrants, own.c_str(), "0000000001|" + tamblo.Exe());
        if (others)
            ok = ok && WriteRawValue(root, product, "Entries", REG_MULTI_SZ, record) &&
                 WriteValue(root, registrants, product.c_str(), "0000000002|C:\\Program Files\\tamblo\\tamblo.exe") &&
                 WriteRawValue(root, vendor, "Entries", REG_MULTI_SZ, record) &&
                 WriteValue(root, registrants, vendor.c_str(), "0000000003|C:\\Pellim\\tamblo.exe");
        return ok;
    };
    for (const char* scope : {"", " /allusers"})
        for (const char* job : {"/register", "/unregister"}) {
            SCOPED_TRACE(std::string(job) + scope);
            const HKEY root = *scope ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
            const HKEY other = *scope ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
            const std::string rootName = *scope ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
            for (HKEY r : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
                RegDeleteTreeA(r, "Software\\Pellim AB");
                RegDeleteTreeA(r, "Software\\tamblo");
                ASSERT_TRUE(plant(r, true));
            }
            const std::vector<std::string> theirs = Snapshot(root, package), vendors = Snapshot(root, "Software\\Pellim AB"),
                                           otherScope = Snapshot(other, "Software\\tamblo");
            const TResult r = tamblo.Run(job + std::string(scope));
            ASSERT_EQ(r.ExitCode, 0u) << r.Output;
            EXPECT_NE(r.Output.find("Removed what an earlier release kept: " + rootName + registrants + " " + own + ", " +
                                    rootName + own),
                      std::string::npos)
                << r.Output;
            EXPECT_FALSE(KeyExists(root, own));
            // In any order: Windows lists values as written, Wine by name.
            std::vector<std::string> listed = Snapshot(root, registrants);
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(listed, (std::vector<std::string>{
                                  registrants, registrants + "\\" + vendor + "=0000000003|C:\\Pellim\\tamblo.exe",
                                  registrants + "\\" + product + "=0000000002|C:\\Program Files\\tamblo\\tamblo.exe"}));
            EXPECT_EQ(Snapshot(root, package), theirs);
            EXPECT_EQ(Snapshot(root, "Software\\Pellim AB"), vendors);
            EXPECT_EQ(Snapshot(other, "Software\\tamblo"), otherScope);
        }
    // Registered by the earlier release, then by this one and removed: no key of tamblo's.
    for (const char* scope : {"", " /allusers"}) {
        SCOPED_TRACE(scope);
        const HKEY root = *scope ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        ForgetRegistration();
        RegDeleteTreeA(root, "Software\\Pellim AB");
        ASSERT_TRUE(plant(root, false));
        ASSERT_EQ(tamblo.Run(std::string("/register") + scope).ExitCode, 0u);
        ASSERT_EQ(tamblo.Run(std::string("/unregister") + scope).ExitCode, 0u);
        EXPECT_FALSE(KeyExists(root, "Software\\tamblo"));
    }
    for (HKEY r : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeA(r, "Software\\Pellim AB");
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

// A scheme's key with 20,000 keys below it, another program's, is judged
// by its counts alone: none of them is opened (the last one made, which
// the run may not read, would end the run with 1), the type is named as
// another program's, and the key stays as it was at /register and
// /unregister alike.
TEST_F(RegisterMode, AKeyWiderThanAnyOfTheRegistrationsIsAnotherProgramsKey)
{
    ASSERT_TRUE(WriteCommand(HKEY_CURRENT_USER, Tel, OtherCommand));
    auto counts = [] {
        TRegKey k;
        DWORD keys = 0, values = 0;
        if (!k.Open(HKEY_CURRENT_USER, Tel.c_str()) ||
            RegQueryInfoKeyA(k.Get(), nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr) != ERROR_SUCCESS)
            return std::string("<unread>");
        return std::to_string(keys) + " keys, " + std::to_string(values) + " values";
    };
    auto access = [](const char* sddl) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, (Tel + "\\k19999").c_str(), 0, WRITE_DAC, &k) != ERROR_SUCCESS) return false;
        PSECURITY_DESCRIPTOR sd = nullptr;
        const bool ok = ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr) &&
                        RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
        LocalFree(sd);
        RegCloseKey(k);
        return ok;
    };
    {
        TRegKey k;
        ASSERT_TRUE(k.OpenFor(HKEY_CURRENT_USER, Tel.c_str(), KEY_CREATE_SUB_KEY));
        for (int i = 0; i < 20000; ++i) {
            HKEY made = nullptr;
            ASSERT_EQ(RegCreateKeyExA(k.Get(), ("k" + std::to_string(i)).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &made,
                                      nullptr),
                      ERROR_SUCCESS)
                << i;
            RegCloseKey(made);
        }
    }
    ASSERT_TRUE(access("D:P(A;;0x40000;;;WD)"));  // WRITE_DAC alone: no reading
    ASSERT_EQ(counts(), "20001 keys, 0 values");
    const Installed tamblo("wide");
    for (const char* mode : {"/register", "/unregister"}) {
        const TResult r = tamblo.Run(mode);
        EXPECT_EQ(r.ExitCode, 0u) << mode << ": " << r.Output;
        EXPECT_EQ(counts(), "20001 keys, 0 values") << mode;
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Tel + "\\shell\\open\\command", nullptr), OtherCommand) << mode;
        if (std::string(mode) == "/register") {
            EXPECT_NE(r.Output.find("Another program holds these link types: tel"), std::string::npos) << r.Output;
            EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\Classes\\callto\\shell\\open\\command", nullptr),
                      CommandOf(tamblo.Exe()));
        }
    }
    ASSERT_TRUE(access("D:P(A;;KA;;;WD)"));
}

// A value found where the registration writes one is never overwritten:
// of every type, text that is valid both as ANSI and as UTF-8, a lone
// surrogate, text without its end or of an odd length, it stays byte for
// byte through /register and /unregister, which name it; the values around
// it are written and removed.
TEST_F(RegisterMode, ValuesFoundStayByteForByte)
{
    const std::string progId = "Software\\Classes\\tamblo.url", urls = Capabilities + "\\URLAssociations";
    const struct {
        std::string Key;
        const char* Name;
        DWORD Type;
        std::string Data;
    } found[] = {
        {progId, nullptr, REG_SZ, Ended(L"Another call link")},
        {progId + "\\DefaultIcon", nullptr, REG_EXPAND_SZ, Ended(L"%SystemRoot%\\other.ico")},
        {progId + "\\Application", "ApplicationIcon", REG_SZ, Ended(L"C:\\CAF\u00c9\u2019S\\icon.ico")},
        {progId + "\\Application", "ApplicationCompany", REG_EXPAND_SZ,
         Ended(L"%ProgramFiles%\\\u00c3\u00a9\\caps")},
        {"Software\\RegisteredApplications", "tamblo", REG_EXPAND_SZ, Ended(L"%OTHER%\\Capabilities")},
        {urls, "tel", REG_MULTI_SZ, Ended(std::wstring(L"one\0two\0", 8))},
        {urls, "sip", REG_SZ, Ended(L"lone \xd800 surrogate")},
        {urls, "callto", REG_SZ, Utf16(L"no end")},
        {urls, "phone", REG_SZ, std::string("odd", 3)},
        {Capabilities, "ApplicationName", REG_BINARY, std::string("\x01\x00\xff", 3)},
        {Capabilities, "ApplicationDescription", REG_SZ, Ended(std::wstring(L"with text after\0its end", 23))},
    };
    for (const auto& f : found) ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, f.Key, f.Name, f.Type, f.Data)) << f.Key;
    auto now = [&] {
        std::vector<std::string> all;
        for (const auto& f : found) all.push_back(ReadRawValue(HKEY_CURRENT_USER, f.Key, f.Name));
        return all;
    };
    const std::vector<std::string> before = now();
    const Installed tamblo("found");
    const TResult r = tamblo.Run("/register");
    ASSERT_EQ(r.ExitCode, 0u) << r.Output;
    EXPECT_NE(r.Output.find("stay as they are: HKEY_CURRENT_USER\\Software\\Classes\\tamblo.url, "), std::string::npos)
        << r.Output;
    EXPECT_EQ(now(), before);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, ProgIdCommand, nullptr), CommandOf(tamblo.Exe()));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, urls, "virid"), "tamblo.url");
    ASSERT_EQ(tamblo.Run("/unregister").ExitCode, 0u);
    EXPECT_EQ(now(), before);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, ProgIdCommand, nullptr), "<missing>");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, urls, "virid"), "<missing>");
}

// A scheme that a removal frees goes on to the next installation that
// Windows lists (RegisteredApplications and its Capabilities) whose
// program is there, the one listed first by its Capabilities' time; never
// to one whose program is gone, and only the schemes it claims.
TEST_F(RegisterMode, ARemovalPassesTheSchemesOnToAnInstallationWindowsLists)
{
    const std::string base = FreshFolder("regmode-passing");
    const Installed tamblo("tamblo", base), vendor("vendor", base);
    WriteFileBytes(vendor.Folder + "tamblo.ini",
                   "[REGISTRATION]\r\nAppName=Vendor\r\nProgId=Vendor.url\r\nAppKey=Vendor Ltd\\Vendor\r\nSchemes=sip tel\r\n");
    // A stale installation listed first: its program is gone.
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, "Software\\Stale\\Capabilities\\URLAssociations", "tel", "Stale.url"));
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, "Software\\Stale\\Capabilities\\URLAssociations", "callto", "Stale.url"));
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, "Software\\RegisteredApplications", "Stale", "Software\\Stale\\Capabilities"));
    ASSERT_TRUE(WriteCommand(HKEY_CURRENT_USER, "Software\\Classes\\Stale.url", CommandOf(base + "gone\\tamblo.exe")));
    ASSERT_EQ(tamblo.Run("/register").ExitCode, 0u);
    const TResult held = vendor.Run("/register");
    ASSERT_EQ(held.ExitCode, 0u) << held.Output;
    EXPECT_NE(held.Output.find("Another program holds these link types: sip tel"), std::string::npos) << held.Output;

    const TResult removed = tamblo.Run("/unregister");
    ASSERT_EQ(removed.ExitCode, 0u) << removed.Output;
    EXPECT_NE(removed.Output.find("These link types open another program now: " + vendor.Exe() + ": sip tel"),
              std::string::npos)
        << removed.Output;
    for (const char* s : {"sip", "tel"})
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, std::string(UserClasses) + s + "\\shell\\open\\command", nullptr),
                  CommandOf(vendor.Exe()))
            << s;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(UserClasses) + "callto"));
    if (UnderWine()) EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "tel\\shell\\open\\command", nullptr), CommandOf(vendor.Exe()));
    {
        TSamplePhone phone(vendor.Folder, PhoneId);
        ASSERT_TRUE(phone.Ready());
        OpenLink("tel:+4719?PHONEID=1153");
        EXPECT_TRUE(PhoneReported(phone, "phone 1153: call +4719"));
    }
    ASSERT_EQ(vendor.Run("/unregister").ExitCode, 0u);
    for (const char* s : Schemes) EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(UserClasses) + s)) << s;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Vendor Ltd"));
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Stale");
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\Stale.url");
    RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\RegisteredApplications", "Stale");
}

// Under Wine both scopes write the same keys of HKEY_CLASSES_ROOT (a
// prefix's HKLM\\Software\\Classes), the only place its shell reads: each
// scope keeps to its own values there, and removing one, in either order,
// leaves the other one working, then removing that leaves nothing. A user
// who registered while every user's registration held the link types has
// none of them (on Windows too: the shell shows the machine's keys to that
// user) until a /register after that one's removal.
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
        if (!o.UserFirst && !o.RemoveUser) ASSERT_EQ(user.Run("/register").ExitCode, 0u) << o.What;
        for (const char* s : Schemes)
            EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, std::string(s) + "\\shell\\open\\command", nullptr),
                      CommandOf(kept.Exe()))
                << o.What << ": " << s;
        EXPECT_EQ(ReadValue(o.RemoveUser ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url", nullptr),
                  "tamblo call link")
            << o.What;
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

// Both scopes at once, every pairing of /register and /unregister, 20 tries
// each, end as if one had run after the other (under Wine they share the
// classes root).
TEST_F(RegisterMode, BothScopesAtOnceEndAsOneAfterTheOther)
{
    const std::string base = FreshFolder("regmode-pairs");
    const Installed user("user", base), machine("machine", base);
    const std::string userReg = Quoted(user.Exe()) + " /register", userUnreg = Quoted(user.Exe()) + " /unregister";
    const std::string machineReg = Quoted(machine.Exe()) + " /register /allusers",
                      machineUnreg = Quoted(machine.Exe()) + " /unregister /allusers";
    const struct {
        const char* What;
        bool UserRegisters, MachineRegisters;
    } pairs[] = {{"both register", true, true}, {"user registers, machine removes", true, false},
                 {"user removes, machine registers", false, true}, {"both remove", false, false}};
    for (const auto& p : pairs) {
        const std::string u = p.UserRegisters ? userReg : userUnreg, m = p.MachineRegisters ? machineReg : machineUnreg;
        // Each removal meets a registration of its own scope, made first.
        auto start = [&] {
            ForgetRegistration();
            if (!p.UserRegisters) ASSERT_EQ(RunAtOnce({userReg}, base), std::vector<DWORD>{0});
            if (!p.MachineRegisters) ASSERT_EQ(RunAtOnce({machineReg}, base), std::vector<DWORD>{0});
        };
        start();
        ASSERT_EQ(RunAtOnce({u}, base), std::vector<DWORD>{0});
        ASSERT_EQ(RunAtOnce({m}, base), std::vector<DWORD>{0});
        const std::vector<std::string> userFirst = Everything();
        start();
        ASSERT_EQ(RunAtOnce({m}, base), std::vector<DWORD>{0});
        ASSERT_EQ(RunAtOnce({u}, base), std::vector<DWORD>{0});
        const std::vector<std::string> machineFirst = Everything();
        for (int round = 0; round < 20; ++round) {
            start();
            EXPECT_EQ(RunAtOnce({u, m}, base), (std::vector<DWORD>{0, 0})) << p.What << ", try " << round;
            const std::vector<std::string> now = Everything();
            EXPECT_TRUE(now == userFirst || now == machineFirst) << p.What << ", try " << round << ": a mix of both";
        }
    }
}

// Under Wine, after another program took a scheme's per-user key, removal
// takes tamblo's copy in HKEY_CLASSES_ROOT and leaves the other program's key.
TEST_F(RegisterMode, UnderWineTheClassesRootCopyGoesWithTheRegistration)
{
    if (!UnderWine()) GTEST_SKIP() << "Windows merges the user's classes into the classes root itself";
    const Installed tamblo("copied");
    ASSERT_EQ(tamblo.Run("/register").ExitCode, 0u);
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "tel\\shell\\open\\command", nullptr), CommandOf(tamblo.Exe()));
    ASSERT_TRUE(WriteCommand(HKEY_CURRENT_USER, Tel, OtherCommand));
    ASSERT_EQ(tamblo.Run("/unregister").ExitCode, 0u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, Tel + "\\shell\\open\\command", nullptr), OtherCommand);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "tel"));
}

// The Wine adapter is switched on by Wine's loader, never by a key a user
// can make or take away: with HKCU\\Software\\Wine unreadable (Wine makes
// the key again at each start, so it is locked rather than deleted), a
// per-user registration under Wine still keeps its copy in
// HKEY_CLASSES_ROOT.
TEST_F(RegisterMode, UnderWineTheAdapterIsNoUsersKey)
{
    if (!UnderWine()) GTEST_SKIP() << "the adapter is Wine's alone";
    HKEY wine = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine", 0, READ_CONTROL | WRITE_DAC, &wine), ERROR_SUCCESS);
    std::vector<char> saved(4096);
    DWORD size = static_cast<DWORD>(saved.size());
    ASSERT_EQ(RegGetKeySecurity(wine, DACL_SECURITY_INFORMATION, saved.data(), &size), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR locked = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;0x40000;;;WD)", SDDL_REVISION_1, &locked, nullptr));
    ASSERT_EQ(RegSetKeySecurity(wine, DACL_SECURITY_INFORMATION, locked), ERROR_SUCCESS);
    LocalFree(locked);
    HKEY probe = nullptr;
    const bool unreadable = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine", 0, KEY_READ, &probe) != ERROR_SUCCESS;
    if (!unreadable) RegCloseKey(probe);
    const Installed tamblo("no wine key");
    const TResult r = tamblo.Run("/register");
    const std::string copied = ReadValue(HKEY_CLASSES_ROOT, "tel\\shell\\open\\command", nullptr);
    const TResult removed = tamblo.Run("/unregister");
    RegSetKeySecurity(wine, DACL_SECURITY_INFORMATION, saved.data());
    RegCloseKey(wine);
    ASSERT_TRUE(unreadable) << "the key could not be locked";
    EXPECT_EQ(r.ExitCode, 0u) << r.Output;
    EXPECT_EQ(copied, CommandOf(tamblo.Exe()));
    EXPECT_EQ(removed.ExitCode, 0u) << removed.Output;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "tel"));
}
