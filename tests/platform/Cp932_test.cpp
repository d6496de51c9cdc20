// Code page 932 (Shift-JIS), where 0x95 0x5C is one character whose second
// byte is a backslash: every rule that looks for a backslash or steps through
// text must take it whole. Runs with LC_ALL=ja_JP.UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include "EchoChild.h"
#include "base/Text_win.h"
#include "driver/UrlCommands.h"
#include "options/MyGetOpts_win.h"
#include "tests/e2e/Harness.h"
#include "base/Files.h"
#include "tools/CommonTools_win.h"

using namespace platform;

namespace {

// One character, U+8868, whose trail byte is 0x5C.
const std::string Hyo = "\x95\\";

class Cp932 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(GetACP(), 932u) << "the ANSI code page must be 932: run with LC_ALL=ja_JP.UTF-8 "
                                     "(and the ja_JP.UTF-8 locale generated)";
    }
};

TEST_F(Cp932, CutCommandLineTakesDoubleByteCharactersWhole)
{
    using P = std::vector<std::string>;
    EXPECT_EQ(CutCommandLine(("p \"a" + Hyo + "b\" \"c" + Hyo + "\" d" + Hyo).c_str(), AnsiCharNext),
              (P{"p", "a" + Hyo + "b", "c" + Hyo, "d" + Hyo}));
    EXPECT_EQ(CutCommandLine(("p \"" + Hyo + "\"" + Hyo + " x").c_str(), AnsiCharNext), (P{"p", Hyo + Hyo, "x"}));
    // A lead byte takes the byte after it along, even a quote.
    EXPECT_EQ(CutCommandLine("p \"a\x95\" b\"", AnsiCharNext), (P{"p", "a\x95\" b"}));
}

TEST_F(Cp932, ExpandNewlinesSkipsATrailByteBackslash)
{
    EXPECT_EQ(ExpandNewlines(Hyo + "n", AnsiCharNext), Hyo + "n");
    EXPECT_EQ(ExpandNewlines("C:\\d" + Hyo + "name", AnsiCharNext), "C:\\d" + Hyo + "name");
    EXPECT_EQ(ExpandNewlines(Hyo + "\\n", AnsiCharNext), Hyo + "\r\n");
    EXPECT_EQ(ExpandNewlines("\\n" + Hyo + "n\\n", AnsiCharNext), "\r\n" + Hyo + "n\r\n");
}

TEST_F(Cp932, PathRulesKeepTheTrailByte)
{
    EXPECT_EQ(ProcessWorkingDir("x", "C:\\d" + Hyo, AnsiCharNext), "C:\\d" + Hyo);
    EXPECT_EQ(ProcessWorkingDir("x", "C:\\d" + Hyo + "\\", AnsiCharNext), "C:\\d" + Hyo);
    EXPECT_EQ(ProcessWorkingDir("C:\\d" + Hyo + "\\app.exe", "", AnsiCharNext), "C:\\d" + Hyo);
    EXPECT_EQ(ProcessWorkingDir("C:\\d\\x" + Hyo + "app.exe", "", AnsiCharNext), "C:\\d");
    EXPECT_EQ(ProgramFolderOf("C:\\d" + Hyo + "\\tamblo.exe", AnsiCharNext), "C:\\d" + Hyo + "\\");
    EXPECT_EQ(ProgramFolderOf("C:\\d\\x" + Hyo + "tamblo.exe", AnsiCharNext), "C:\\d\\");
    // The trail byte ends no folder, so the dot before it starts the extension.
    EXPECT_EQ(SettingsFileOf("C:\\d\\a.b" + Hyo + "c", AnsiCharNext), "C:\\d\\a.ini");
}

TEST_F(Cp932, PhoneLookupInFoldersAndNamesWithTheCharacter)
{
    const std::string base = e2e::FreshFolder("cp932-lookup");
    // A program file named x<U+8868>tamblo.exe lies in base itself.
    e2e::WriteFileBytes(base + "Vostrel.exe", "");
    // The lookup takes and gives UTF-8, as the program's own path comes.
    EXPECT_EQ(FindPhoneExeFor(Utf8OfAnsi(base + "x" + Hyo + "tamblo.exe")), "Vostrel.exe");

    const std::string folder = base + "d" + Hyo;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    e2e::WriteFileBytes(folder + "\\tamblo.ini", "[COMMON]\r\nExeName=" + Hyo + ".exe\r\n");
    EXPECT_EQ(FindPhoneExeFor(Utf8OfAnsi(folder + "\\tamblo.exe")), Utf8OfAnsi(Hyo + ".exe"));
    e2e::WriteFileBytes(folder + "\\quorrel.exe", "");
    EXPECT_EQ(FindPhoneExeFor(Utf8OfAnsi(folder + "\\tamblo.exe")), "quorrel.exe");
}

TEST_F(Cp932, ChildStartsInAFolderEndingInTheCharacter)
{
    const std::string base = e2e::FreshFolder("cp932-run");
    const std::string folder = base + "d" + Hyo;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string exe = PlaceChild(folder + "\\");

    const std::string given = ExpectEchoReport(base, "given.txt");
    // The start takes the program and its folder in UTF-8.
    ASSERT_NE(RunProcess(Utf8OfAnsi(PlaceChild(base)), "a", Utf8OfAnsi(folder), true), 0u);
    TEchoReport got = ReadEchoReport(given, 5000);
    ASSERT_TRUE(got.Found);
    EXPECT_EQ(got.CurrentDir, folder);

    const std::string own = ExpectEchoReport(base, "own.txt");
    ASSERT_NE(RunProcess(Utf8OfAnsi(exe), "b", "", true), 0u);
    got = ReadEchoReport(own, 5000);
    ASSERT_TRUE(got.Found);
    EXPECT_EQ(got.CurrentDir, folder);
    EXPECT_EQ(got.CommandLine, "\"" + exe + "\" b");
}

TEST_F(Cp932, ExpandEnvStrCountsBytes)
{
    const std::string value = Hyo + Hyo + "\x82\xa0 ";
    ASSERT_TRUE(SetEnvironmentVariableA("TAMBLO_T_JA", value.c_str()));
    EXPECT_EQ(ExpandEnvStr("%TAMBLO_T_JA%x"), value + "x");
    EXPECT_EQ(ExpandEnvStr(" x%TAMBLO_T_JA%"), "x" + Hyo + Hyo + "\x82\xa0");
}

// The 255 bytes of a call text end before a character that would not fit
// whole, as the system steps through its code page; the phone gets them.
TEST_F(Cp932, CallTextIsCutBeforeACharacterThatWouldNotFit)
{
    const std::string nichi = "\x93\xfa";  // U+65E5, two bytes
    const TExpandFn keep = [](const std::string& s) { return s; };
    EXPECT_EQ(ClassifyUrl("callto:" + std::string(254, '1') + nichi, keep, AnsiCharNext).Request.TextLength, 254);
    EXPECT_EQ(ClassifyUrl("callto:" + std::string(253, '1') + nichi, keep, AnsiCharNext).Request.TextLength, 255);

    const std::string folder = e2e::FreshFolder("cp932-cut");
    e2e::CopyProgram("tamblo.exe", folder);
    e2e::TSamplePhone phone(folder, 251);
    ASSERT_TRUE(phone.Ready());
    const std::string texts[] = {std::string(254, '1') + Hyo + "9", std::string(252, '2') + nichi + nichi};
    for (const std::string& text : texts) {
        const e2e::TRun run = e2e::RunTamblo(folder, "\"callto:" + text + "?PHONEID=251\"", 30000);
        EXPECT_TRUE(run.Ended && run.ExitCode == 0);
    }
    const std::vector<std::string> want = {"phone 251: call " + std::string(254, '1'),
                                           "phone 251: call " + std::string(252, '2') + nichi};
    std::vector<std::string> calls;
    e2e::WaitUntil([&] {
        calls.clear();
        for (const std::string& line : phone.Log())
            if (line.compare(0, 16, "phone 251: call ") == 0) calls.push_back(line);
        return calls.size() >= 2;
    }, 5000);
    EXPECT_EQ(calls, want);
}

}  // namespace
