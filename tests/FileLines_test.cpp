// File-line rules: the write mode, cutting and measuring lines, the folder to
// create and the rollover name with its time stamp.
#include <gtest/gtest.h>

#include "tests/DoubleByte.h"

#include "base/DateFormat.h"
#include "driver/FileLines.h"

namespace {

using TLines = std::vector<std::string>;

TEST(ParseWriteMode, WriteThenOverwriteInThatOrder)
{
    struct {
        const char* Param2;
        TWriteMode Mode;
        const char* Line;
    } cases[] = {
        {"WRITE:abc", TWriteMode::Append, "abc"},
        {"write:abc", TWriteMode::Append, "abc"},
        {"WrItE: a b ", TWriteMode::Append, " a b "},
        {"WRITE:", TWriteMode::Append, ""},
        {"WRITE:WRITE:x", TWriteMode::Append, "WRITE:x"},
        {"OVERWRITE:x", TWriteMode::Overwrite, "x"},
        {"overwrite:", TWriteMode::Overwrite, ""},
        {"WRITE:OVERWRITE:x", TWriteMode::Overwrite, "x"},
        {"OVERWRITE:WRITE:x", TWriteMode::Overwrite, "WRITE:x"},
        {"OVERWRITE:OVERWRITE:x", TWriteMode::Overwrite, "OVERWRITE:x"},
        {"abc", TWriteMode::None, "abc"},
        {"", TWriteMode::None, ""},
        {" WRITE:x", TWriteMode::None, " WRITE:x"},
        {"WRITE", TWriteMode::None, "WRITE"},
        {"OVERWRITE", TWriteMode::None, "OVERWRITE"},
        {"/WRITE:x", TWriteMode::None, "/WRITE:x"},
    };
    for (const auto& c : cases) {
        std::string line = c.Param2;
        EXPECT_EQ(ParseWriteMode(line), c.Mode) << c.Param2;
        EXPECT_EQ(line, c.Line) << c.Param2;
    }
}

std::string Saved(const TLines& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

TEST(SavedText, CutsAtCrLfLoneCrAndLoneLfAndEndsEveryLineInCrLf)
{
    struct {
        std::string Text;
        TLines Lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},  // LF, then a lone CR
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"\n", {""}},
        {"\r", {""}},
        {" a \t\r\n", {" a \t"}},
        // NUL bytes stay in their lines: nothing of the file is lost.
        {std::string("x\0y\nz", 5), {std::string("x\0y", 3), "z"}},
        {std::string("\0", 1), {std::string("\0", 1)}},
        {std::string("a\r\n\0", 4), {"a", std::string("\0", 1)}},
        {std::string("a\0\r\n", 4), {std::string("a\0", 2)}},
    };
    for (const auto& c : cases) EXPECT_EQ(SavedText(c.Text), Saved(c.Lines)) << ::testing::PrintToString(c.Text);
}

TEST(SavedText, ItsSizeIsTheMeasureWithEveryLineBreakCountedAsTwo)
{
    // Not the file's size: lone LFs and the missing last break count as CR LF.
    EXPECT_EQ(SavedText("abc\nde").size(), 9u);
    EXPECT_EQ(SavedText("abc\r\nde\r\n").size(), 9u);
    std::string longLine(RolloverThreshold - 3, 'x');
    EXPECT_LT(SavedText(longLine).size(), RolloverThreshold);
    EXPECT_EQ(SavedText(longLine + "x").size(), RolloverThreshold);
    EXPECT_EQ(RolloverThreshold, 1048576u);
}

TEST(FolderOfPath, NoTrailingBackslashButOnADriveRoot)
{
    struct {
        const char* Path;
        const char* Folder;
    } cases[] = {
        {"C:\\data\\x.txt", "C:\\data"},
        {"C:\\a\\b\\x.txt", "C:\\a\\b"},
        {"C:\\x.txt", "C:\\"},
        {"C:x.txt", "C:"},
        {"x.txt", ""},
        {"C:\\a\\b\\", "C:\\a\\b"},
        {"C:\\a\\\\x.txt", "C:\\a\\"},
        {"C:/data/x.txt", "C:"},  // '/' separates nothing here
        {"\\\\srv\\share\\x.log", "\\\\srv\\share"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderOfPath(c.Path, SingleByteCharNext), c.Folder) << c.Path;

    EXPECT_EQ(FolderOfPath("C:\\W\x95\\\\x.log", DoubleByteCharNext), "C:\\W\x95\\");
    EXPECT_EQ(FolderOfPath("C:\\a\\W\x95\\x.log", DoubleByteCharNext), "C:\\a");
}

TEST(RolloverName, StampGoesBeforeTheExtensionOfTheFileName)
{
    const std::string s = "2024-03-05_14-07-09";
    struct {
        const char* Path;
        std::string Name;
    } cases[] = {
        {"C:\\logs\\calls.log", "C:\\logs\\calls_" + s + ".log"},
        {"C:\\logs\\calls", "C:\\logs\\calls_" + s},
        {"C:\\logs\\a.b.log", "C:\\logs\\a.b_" + s + ".log"},
        {"C:\\my.logs\\calls", "C:\\my.logs\\calls_" + s},
        {"C:calls.log", "C:calls_" + s + ".log"},
        {"calls.log", "calls_" + s + ".log"},
        {"C:\\logs\\.log", "C:\\logs\\_" + s + ".log"},
        {"C:\\logs\\calls.", "C:\\logs\\calls_" + s + "."},
    };
    for (const auto& c : cases) EXPECT_EQ(RolloverName(c.Path, s, SingleByteCharNext), c.Name) << c.Path;

    EXPECT_EQ(RolloverName("C:\\W\x95\\\\calls.log", s, DoubleByteCharNext), "C:\\W\x95\\\\calls_" + s + ".log");
}

TEST(FormatDateTime, RolloverStamp)
{
    struct {
        TDateTimeParts When;
        const char* Stamp;
    } cases[] = {
        {{2024, 3, 5, 14, 7, 9}, "2024-03-05_14-07-09"},
        {{1999, 12, 31, 23, 59, 58}, "1999-12-31_23-59-58"},
        {{2000, 1, 2, 0, 0, 0}, "2000-01-02_00-00-00"},
        {{2030, 11, 10, 9, 8, 7}, "2030-11-10_09-08-07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTime(RolloverStampPicture, c.When), c.Stamp);
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd_hh-mm-ss", c.When), c.Stamp);
    }
}

}  // namespace
