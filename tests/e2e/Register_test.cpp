// The registration script (a wrapper of tamblo.exe's registration mode) as a
// user runs it: from the folder that holds it and tamblo.exe, whatever that
// folder is called, and beside other programs' link schemes, which it
// neither writes nor removes.
#include <windows.h>

#include <gtest/gtest.h>

#include "scripts_path.h"
#include "tests/e2e/Harness.h"
#include "tests/e2e/Registry.h"

using namespace e2e;

namespace {
const int PhoneId = 1152;

// Copies tamblo.exe and the script into a new folder <name> and runs the
// script there as "register-handler.cmd <args>".
class ScriptFolder {
public:
    explicit ScriptFolder(const std::string& name) : Folder(FreshFolder("script") + name + "\\")
    {
        CreateDirectoryA(Folder.c_str(), nullptr);
        CopyProgram("tamblo.exe", Folder);
        CopyFileA(TAMBLO_SCRIPTS_DIR "\\register-handler.cmd", (Folder + "register-handler.cmd").c_str(), FALSE);
    }
    DWORD Run(const std::string& args = "") const { return RunCmd("register-handler.cmd " + args, Folder); }
    std::string Exe() const { return Folder + "tamblo.exe"; }

    const std::string Folder;
};

class RegistrationScript : public testing::Test {
protected:
    void SetUp() override { ForgetRegistration(); }
    void TearDown() override { ForgetRegistration(); }
};

class FolderName : public RegistrationScript, public testing::WithParamInterface<const char*> {};
}  // namespace

// The command names the folder as it is called, a link reaches the phone
// there, and /remove takes the registration away again.
TEST_P(FolderName, RegistersThePathAsItIs)
{
    const std::string name = GetParam();
    if (name.find('%') != std::string::npos && UnderWine())
        GTEST_SKIP() << "Wine's cmd.exe expands percent signs again in the text that %~dp0 and a variable "
                        "expand to (Windows does not), so under Wine no batch file learns such a folder's name";
    const ScriptFolder script(name);
    if (name.find('%') != std::string::npos) {
        // tamblo.exe refuses it: the shell would read "%x" in the command.
        EXPECT_EQ(script.Run(), 1u) << script.Folder;
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url"));
        return;
    }
    ASSERT_EQ(script.Run(), 0u) << script.Folder;
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url\\shell\\open\\command", nullptr),
              CommandOf(script.Exe()));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url\\DefaultIcon", nullptr),
              script.Exe() + ",0");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\Classes\\tel\\shell\\open\\command", nullptr),
              CommandOf(script.Exe()));
    {
        TSamplePhone phone(script.Folder, PhoneId);
        ASSERT_TRUE(phone.Ready());
        OpenLink("tel:+4712?PHONEID=1152");
        EXPECT_TRUE(PhoneReported(phone, "phone 1152: call +4712"));
    }
    ASSERT_EQ(script.Run("/remove"), 0u);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\tel"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "tel"));
}

namespace {
const char* const Names[] = {"a!b", "x !PATH! y", "50% off %OS% and %nothing%", "c^d ^^", "R&D (x86) & Co"};
const char* const NameCases[] = {"Bang", "BangPath", "Percent", "Caret", "AmpersandBrackets"};
std::string NameCase(const testing::TestParamInfo<const char*>& info) { return NameCases[info.index]; }
}  // namespace

INSTANTIATE_TEST_SUITE_P(Names, FolderName, testing::ValuesIn(Names), NameCase);

// A scheme whose key holds a name, a verb, an icon, a command or a value of
// another program stays as it is, registered and removed; the free ones are
// tamblo's.
TEST_F(RegistrationScript, LeavesOtherProgramsSchemeKeysAlone)
{
    ASSERT_TRUE(WriteForeignSchemeKeys());
    const std::vector<std::string> before = ForeignSchemeKeys();
    const ScriptFolder script("foreign");
    ASSERT_EQ(script.Run(), 0u);
    EXPECT_EQ(ForeignSchemeKeys(), before);
    for (const char* s : ForeignSchemes)
        EXPECT_NE(ReadValue(HKEY_CURRENT_USER, std::string(UserClasses) + s + "\\shell\\open\\command", nullptr),
                  CommandOf(script.Exe()))
            << s;
    for (const char* s : FreeSchemes)
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, std::string(UserClasses) + s + "\\shell\\open\\command", nullptr),
                  CommandOf(script.Exe()))
            << s;

    ASSERT_EQ(script.Run("/remove"), 0u);
    EXPECT_EQ(ForeignSchemeKeys(), before);
    for (const char* s : FreeSchemes) {
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(UserClasses) + s)) << s;
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, s)) << s;
    }
}

// A tamblo.exe that is no program cannot start: the script fails with the
// prompt's own code, and nothing is registered.
TEST_F(RegistrationScript, FailsWhenTambloCannotStart)
{
    const ScriptFolder script("not a program");
    WriteFileBytes(script.Exe(), "this is no program\r\n");
    const DWORD code = script.Run();
    EXPECT_NE(code, 0u);
    EXPECT_NE(code, 1u) << "the prompt's own code, not that of a tamblo.exe that ran and failed";
    EXPECT_NE(code, 99u) << "the script ended";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url"));
}

// A tamblo.exe that crashes ends with a negative code (here a stack
// overflow's, 0xC00000FD): the script ends with that code, never with 0.
TEST_F(RegistrationScript, EndsWithTamblosCodeWhateverItsSign)
{
    const ScriptFolder script("crashing");
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string stand = self;
    stand = stand.substr(0, stand.rfind('\\') + 1) + "crashcode.exe";
    ASSERT_TRUE(CopyFileA(stand.c_str(), script.Exe().c_str(), FALSE)) << stand;
    EXPECT_EQ(script.Run(), 0xC00000FDu);
    EXPECT_EQ(script.Run("/remove"), 0xC00000FDu);
}
