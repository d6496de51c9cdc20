// Platform rules that decide texts: the locale-aware option comparison and
// the system's expansion of environment references.
#include <gtest/gtest.h>
#include <windows.h>

#include "options/MyGetOpts_win.h"
#include "tools/CommonTools_win.h"

// Pins what three text helpers give back: SameOptionText, SameTextAscii as its ASCII contrast, and
// ExpandEnvStr. The comparison of accented letters depends on the ANSI code page of the process,
// and the expansion tests on environment variables they set for themselves. Two tests share
// TAMBLO_T_LONG, so each sets it before reading it.
TEST(SameOptionText, IgnoresCaseOverTheFullLengthOfBoth)
{
    struct {
        const char *A, *B;
        bool Same;
    } cases[] = {
        {"quit", "quit", true},     {"quit", "QUIT", true},    {"ReStArT", "restart", true},
        {"pid", "PID", true},       {"", "", true},            {"quit ", "quit", false},
        {"quit", " quit", false},   {"quit", "quitx", false},  {"pid", "pi", false},
        {"quit", "", false},        {"quit", "quie", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameOptionText(c.A, c.B), c.Same) << '[' << c.A << "] [" << c.B << ']';
        // Swapping the operands must not change the verdict; a comparison that stops at the end of
        // its first text would pass one order of "pid" and "pi" and fail the other.
        EXPECT_EQ(SameOptionText(c.B, c.A), c.Same) << '[' << c.B << "] [" << c.A << ']';
    }
    // The full length counts: nothing stops at an embedded NUL.
    EXPECT_FALSE(SameOptionText(std::string("quit\0x", 6), "quit"));
}

TEST(SameOptionText, FollowsTheLocaleNotAsciiAlone)
{
    // Bytes E9 and C9 are one letter in two cases under 1252, so any other code page ends the test
    // here.
    ASSERT_EQ(GetACP(), 1252u) << "this test expects the Western code page (run with LC_ALL=C.UTF-8)";
    EXPECT_TRUE(SameOptionText("\xe9t\xe9", "\xc9T\xc9"));  // e acute in both cases
    EXPECT_FALSE(SameTextAscii("\xe9t\xe9", "\xc9T\xc9"));
}

TEST(ExpandEnvStr, ExpandsReferencesAndTrimsTheResult)
{
    ASSERT_TRUE(SetEnvironmentVariableA("TAMBLO_T_BLANKS", "  C:\\v  "));
    ASSERT_TRUE(SetEnvironmentVariableA("TAMBLO_T_DIR", "C:\\data"));
    // A null value removes the variable, so an inherited one cannot turn the undefined case into
    // an expansion.
    SetEnvironmentVariableA("TAMBLO_T_UNDEFINED", nullptr);
    // Trimming comes after expansion: blanks from a variable go at the ends of the result but stay
    // in its middle, as before \f.log.
    struct {
        const char *In, *Out;
    } cases[] = {
        {"", ""},
        {"C:\\x\\calls.log", "C:\\x\\calls.log"},
        {"  \tC:\\x y\\calls.log \r\n", "C:\\x y\\calls.log"},
        {"%TAMBLO_T_DIR%\\calls.log", "C:\\data\\calls.log"},
        {"%tamblo_t_dir%\\calls.log", "C:\\data\\calls.log"},
        {"%TAMBLO_T_UNDEFINED%\\calls.log", "%TAMBLO_T_UNDEFINED%\\calls.log"},
        {"%TAMBLO_T_BLANKS%", "C:\\v"},
        {"%TAMBLO_T_BLANKS%\\f.log", "C:\\v  \\f.log"},
        {"50%", "50%"},
        {"%TAMBLO_T_DIR%%TAMBLO_T_DIR%", "C:\\dataC:\\data"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandEnvStr(c.In), c.Out) << c.In;
}

// An expansion of more than 64,000 characters is never made: references to
// a long variable give the empty text, not gigabytes.
TEST(ExpandEnvStr, NoExpansionPastTwiceTheLongestPath)
{
    // One reference gives 32,000 characters, within the limit; the 2,000 below would give
    // 64,000,000.
    const std::string value(32000, 'v');
    ASSERT_TRUE(SetEnvironmentVariableA("TAMBLO_T_LONG", value.c_str()));
    EXPECT_TRUE(ExpandEnvStr("%TAMBLO_T_LONG%") == value);
    std::string refs;
    for (int i = 0; i < 2000; ++i) refs += "%TAMBLO_T_LONG%";
    EXPECT_EQ(ExpandEnvStr(refs).size(), 0u) << "64 million characters asked for";
    SetEnvironmentVariableA("TAMBLO_T_LONG", nullptr);
}

TEST(ExpandEnvStr, LongValuesComeBackWhole)
{
    const std::string value(12000, 'v');
    ASSERT_TRUE(SetEnvironmentVariableA("TAMBLO_T_LONG", value.c_str()));
    EXPECT_EQ(ExpandEnvStr("%TAMBLO_T_LONG%\\x"), value + "\\x");
}
