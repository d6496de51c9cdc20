// Command-line rules: cutting the line into parameters, normalising and
// looking up options, the backslash-n escape and the integer conversion.
#include <gtest/gtest.h>

#include "tests/DoubleByte.h"
#include "tests/Escaped.h"

#include <climits>

#include "options/MyGetOpts.h"

namespace {

using TParams = std::vector<std::string>;

struct TCutCase {
    const char* Line;
    TParams Params;  // the program name first
};

void PrintTo(const TCutCase& c, std::ostream* os) { *os << '[' << Escaped(c.Line) << ']'; }

class CutCommandLineTable : public ::testing::TestWithParam<TCutCase> {};

TEST_P(CutCommandLineTable, CutsAsTheStartingProcessWroteIt)
{
    EXPECT_EQ(CutCommandLine(GetParam().Line, SingleByteCharNext), GetParam().Params);
}

// Parameter i as one reading from the start of the line gives it: the program
// name, then parameters until the i-th; empty once one comes out empty.
std::string ReadParamFromStart(const char* line, int32_t index)
{
    const char* p = line;
    std::string param = ReadParam(p, SingleByteCharNext);
    if (index < 0) return std::string();
    for (int32_t i = 1; i <= index; ++i) {
        param = ReadParam(p, SingleByteCharNext);
        if (param.empty()) return std::string();
    }
    return param;
}

// The line is cut once; every parameter still reads as a fresh scan gives it.
TEST_P(CutCommandLineTable, EachParameterAsAScanFromTheStartGivesIt)
{
    const TParams cut = CutCommandLine(GetParam().Line, SingleByteCharNext);
    for (int32_t i = -1; i <= static_cast<int32_t>(cut.size()) + 1; ++i)
        EXPECT_EQ(ParamAt(cut, i), ReadParamFromStart(GetParam().Line, i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Lines, CutCommandLineTable, ::testing::Values(
    TCutCase{"", {""}},
    TCutCase{"   ", {""}},
    TCutCase{"p", {"p"}},
    TCutCase{"  p  a   b  ", {"p", "a", "b"}},
    TCutCase{"\"C:\\Program Files\\t.exe\" callto:1", {"C:\\Program Files\\t.exe", "callto:1"}},
    // An unquoted program path with blanks shifts every parameter.
    TCutCase{"C:\\Program Files\\t.exe callto:1", {"C:\\Program", "Files\\t.exe", "callto:1"}},
    // Quoted and unquoted stretches that touch form one parameter.
    TCutCase{"p \"a b\"c d", {"p", "a bc", "d"}},
    TCutCase{"p a\"b c\"d", {"p", "ab cd"}},
    TCutCase{"p \"a\"\"b\"", {"p", "ab"}},
    TCutCase{"p ab\"\"cd", {"p", "abcd"}},
    TCutCase{"p\"x y\" z", {"px y", "z"}},
    // Empty quoted pairs between parameters are blanks.
    TCutCase{"\"\" p a", {"p", "a"}},
    TCutCase{"p \"\" a", {"p", "a"}},
    TCutCase{"p \"\"\"\" \"\" a", {"p", "a"}},
    TCutCase{"p a \"\"", {"p", "a"}},
    TCutCase{"p a \"\" \"\" b", {"p", "a", "b"}},
    TCutCase{"p \"\"a", {"p", "a"}},
    TCutCase{"p \"\"\"a b\"", {"p", "a b"}},
    // A lone quote at the end adds nothing; anywhere else it runs to the end.
    TCutCase{"p a \"", {"p", "a"}},
    TCutCase{"p a\"", {"p", "a"}},
    TCutCase{"p \"abc", {"p", "abc"}},
    TCutCase{"p a \" ", {"p", "a", " "}},
    TCutCase{"p \"a b", {"p", "a b"}},
    // No escapes: a backslash is an ordinary character and no quote survives.
    TCutCase{"p a\\\"b c\" d", {"p", "a\\b c", "d"}},
    TCutCase{"p \"C:\\dir\\\" x", {"p", "C:\\dir\\", "x"}},
    // Every code from 1 to 32 is a blank outside quotes, an ordinary byte inside.
    TCutCase{"p\ta\tb", {"p", "a", "b"}},
    TCutCase{"p\x01" "a\x1f" "b\r\nc", {"p", "a", "b", "c"}},
    TCutCase{"p \"a\tb\x01" "c\"", {"p", "a\tb\x01" "c"}},
    // Bytes above 32, the high half included, are never blanks.
    TCutCase{"p a\x7f" "b \xa0x \xff", {"p", "a\x7f" "b", "\xa0x", "\xff"}}));

TEST(CutCommandLine, NullLineIsAnEmptyProgramName)
{
    EXPECT_EQ(CutCommandLine(nullptr, SingleByteCharNext), TParams{""});
}

TEST(ReadParam, LeavesThePositionOnTheCharacterThatEndedIt)
{
    const char* line = "  \"a b\"c\td";
    const char* p = line;
    EXPECT_EQ(ReadParam(p, SingleByteCharNext), "a bc");
    EXPECT_EQ(p, line + 8);
    EXPECT_EQ(ReadParam(p, SingleByteCharNext), "d");
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(ReadParam(p, SingleByteCharNext), "");
    EXPECT_EQ(*p, '\0');
}

TEST(CutCommandLine, StepsByTheCharactersOfTheCodePage)
{
    EXPECT_EQ(CutCommandLine("p \"a\x95\\\" \"b\x95\\ c\"", DoubleByteCharNext),
              (TParams{"p", "a\x95\\", "b\x95\\ c"}));
    // A lead byte takes the byte after it along, even a quote.
    EXPECT_EQ(CutCommandLine("p \"a\x95\" b\"", DoubleByteCharNext), (TParams{"p", "a\x95\" b"}));
    EXPECT_EQ(CutCommandLine("p \"a\x95\" b\"", SingleByteCharNext), (TParams{"p", "a\x95", "b"}));
}

struct TNormCase {
    const char* Param;
    const char* Entry;
};

TEST(NormaliseOption, RemovesOneSlashEveryHyphenThenOneAmpersand)
{
    const TNormCase cases[] = {
        {"quit", "quit"},      {"/quit", "quit"},   {"-quit", "quit"},     {"---quit", "quit"},
        {"&quit", "quit"},     {"/--&QUIT", "QUIT"}, {"//quit", "/quit"},   {"-/quit", "/quit"},
        {"&&quit", "&quit"},   {"&-quit", "-quit"}, {"/-&-quit", "-quit"}, {"/&/x", "/x"},
        {"/", ""},             {"---", ""},         {"&", ""},             {"/-&", ""},
        {"", ""},              {" /quit", " /quit"}, {"/pid=1", "pid=1"},  {"x/y-z&", "x/y-z&"},
        {"callto:1", "callto:1"},
    };
    for (const TNormCase& c : cases) EXPECT_EQ(NormaliseOption(c.Param), c.Entry) << c.Param;
}

const TParams Entries = {"callto:quit", "quitnow", "quit=1", "pid=12", "PID=34", "exe=", "exe=late",
                         "params=a=b", "delay =5", "", "=orphan", "restart", "Quit"};

TEST(HasOptionIn, MatchesWholeEntriesOnly)
{
    EXPECT_TRUE(HasOptionIn(Entries, "quit", SameTextAscii));  // through "Quit", not "quit=1" or "quitnow"
    EXPECT_TRUE(HasOptionIn(Entries, "RESTART", SameTextAscii));
    EXPECT_TRUE(HasOptionIn(Entries, "", SameTextAscii));  // an empty entry
    EXPECT_FALSE(HasOptionIn(Entries, "pid", SameTextAscii));
    EXPECT_FALSE(HasOptionIn(TParams{"quit=1", "quitnow", "callto:quit", "quit "}, "quit", SameTextAscii));
    EXPECT_FALSE(HasOptionIn(TParams{}, "", SameTextAscii));
}

TEST(FindOptionValue, FirstEntryWithTheNameDecides)
{
    struct {
        const char* Name;
        const char* Value;
    } cases[] = {
        {"pid", "12"},      // pid=12 before PID=34
        {"PID", "12"},
        {"exe", ""},        // the empty first value wins over a later one
        {"params", "a=b"},  // further '=' belong to the value
        {"delay", ""},      // a blank before '=' hides the name
        {"delay ", "5"},
        {"", "orphan"},
        {"quit", "1"},      // "Quit" has no '=' and is skipped
        {"missing", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FindOptionValue(Entries, c.Name, SameTextAscii), c.Value) << c.Name;
}

struct TNewlineCase {
    std::string In, Out;
};

TEST(ExpandNewlines, TurnsBackslashNIntoCrLfLeftToRight)
{
    const TNewlineCase cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"\\n", "\r\n"},
        {"a\\nb", "a\r\nb"},
        {"C:\\new\\name", "C:\r\new\r\name"},
        {"\\N", "\\N"},
        {"\\\\n", "\\\r\n"},  // the first backslash is followed by a backslash
        {"\\nn", "\r\nn"},    // no overlap: the scan goes on behind the pair
        {"\\n\\n", "\r\n\r\n"},
        {"ab\\", "ab\\"},
        {"\\", "\\"},
        {"n\\", "n\\"},
        {std::string("a\0\\n", 4), std::string("a\0\r\n", 4)},
        {std::string("\\\0n", 3), std::string("\\\0n", 3)},
    };
    for (const TNewlineCase& c : cases) EXPECT_EQ(ExpandNewlines(c.In, SingleByteCharNext), c.Out) << c.In;
}

TEST(ExpandNewlines, TrailByteBackslashNeverStartsAPair)
{
    EXPECT_EQ(ExpandNewlines("\x95\\n", DoubleByteCharNext), "\x95\\n");
    EXPECT_EQ(ExpandNewlines("\x95\\\\n", DoubleByteCharNext), "\x95\\\r\n");
    EXPECT_EQ(ExpandNewlines("a\\n\x95\\n", DoubleByteCharNext), "a\r\n\x95\\n");
    // The same bytes read one by one do hold a pair.
    EXPECT_EQ(ExpandNewlines("\x95\\n", SingleByteCharNext), "\x95\r\n");
}

struct TIntCase {
    const char* Text;
    bool Ok;
    int32_t Value;
};

void PrintTo(const TIntCase& c, std::ostream* os) { *os << '[' << Escaped(c.Text) << ']'; }

class TryParseIntTable : public ::testing::TestWithParam<TIntCase> {};

TEST_P(TryParseIntTable, ConvertsWholeTextsOnly)
{
    const TIntCase& c = GetParam();
    int32_t value = 0;
    ASSERT_EQ(TryParseInt(c.Text, value), c.Ok) << c.Text;
    if (c.Ok) EXPECT_EQ(value, c.Value) << c.Text;
}

INSTANTIATE_TEST_SUITE_P(Decimal, TryParseIntTable, ::testing::Values(
    TIntCase{"0", true, 0},
    TIntCase{"-0", true, 0},
    TIntCase{"123", true, 123},
    TIntCase{"+123", true, 123},
    TIntCase{"-123", true, -123},
    TIntCase{"007", true, 7},
    TIntCase{"2147483647", true, INT32_MAX},
    TIntCase{"+2147483647", true, INT32_MAX},
    TIntCase{"0000000000002147483647", true, INT32_MAX},
    TIntCase{"2147483648", false, 0},
    TIntCase{"+2147483648", false, 0},
    TIntCase{"-2147483648", true, INT32_MIN},
    TIntCase{"-2147483649", false, 0},
    TIntCase{"4294967296", false, 0},
    TIntCase{"99999999999999999999", false, 0},
    TIntCase{"  42", true, 42},
    TIntCase{"   -42", true, -42},
    TIntCase{"\t42", false, 0},
    TIntCase{"\n42", false, 0},
    TIntCase{"42 ", false, 0},
    TIntCase{"- 42", false, 0},
    TIntCase{"--1", false, 0},
    TIntCase{"+-1", false, 0},
    TIntCase{"1-", false, 0},
    TIntCase{"1.5", false, 0},
    TIntCase{"12a", false, 0},
    TIntCase{"1e3", false, 0},
    TIntCase{"", false, 0},
    TIntCase{"   ", false, 0},
    TIntCase{"+", false, 0},
    TIntCase{"-", false, 0}));

INSTANTIATE_TEST_SUITE_P(Hexadecimal, TryParseIntTable, ::testing::Values(
    TIntCase{"$FF", true, 255},
    TIntCase{"xff", true, 255},
    TIntCase{"XfF", true, 255},
    TIntCase{"0x1A", true, 26},
    TIntCase{"0X1a", true, 26},
    TIntCase{"  $10", true, 16},
    TIntCase{"+$10", true, 16},
    TIntCase{"$7FFFFFFF", true, INT32_MAX},
    TIntCase{"$80000000", true, INT32_MIN},
    TIntCase{"$FFFFFFFF", true, -1},
    TIntCase{"0xFFFFFFFE", true, -2},
    TIntCase{"$000000001", true, 1},  // leading zeros are not significant
    TIntCase{"$100000000", false, 0},
    TIntCase{"$FFFFFFFFF", false, 0},
    TIntCase{"-$1", true, -1},
    TIntCase{"-0x10", true, -16},
    TIntCase{"-$80000000", true, INT32_MIN},  // negated in 32 bits
    TIntCase{"-$FFFFFFFF", true, 1},
    TIntCase{"$", false, 0},
    TIntCase{"x", false, 0},
    TIntCase{"X", false, 0},
    TIntCase{"0x", false, 0},
    TIntCase{"-0x", false, 0},
    TIntCase{"+$", false, 0},
    TIntCase{"$ 1", false, 0},
    TIntCase{"$-1", false, 0},
    TIntCase{"$G", false, 0},
    TIntCase{"0xFG", false, 0},
    TIntCase{"$$1", false, 0},
    TIntCase{"0x0x1", false, 0},
    TIntCase{"$1 ", false, 0},
    TIntCase{"1x1", false, 0},
    TIntCase{"h10", false, 0}));

TEST(TryParseInt, BytesAfterAnEmbeddedNulFail)
{
    int32_t value = 0;
    EXPECT_FALSE(TryParseInt(std::string("12\0" "3", 4), value));
    EXPECT_FALSE(TryParseInt(std::string("$1\0", 3), value));
}

}  // namespace
