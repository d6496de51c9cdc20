// File-line rules: the write mode, cutting and measuring lines, the folder to
// create and the rollover name with its time stamp.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/DoubleByte.h"

#include "base/DateFormat.h"
#include "driver/FileLines.h"
#include "trace/TraceLines.h"

namespace {

using TLines = std::vector<std::string>;

// Each prefix is taken off at most once, WRITE: before OVERWRITE:. "WRITE:OVERWRITE:x" therefore
// loses both and ends as Overwrite with "x", while "OVERWRITE:WRITE:x" keeps "WRITE:x" as its
// text.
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
        // ParseWriteMode cuts the prefix from the string it is given, so each row needs its own
        // copy. Without a prefix the text must come back unchanged.
        std::string line = c.Param2;
        EXPECT_EQ(ParseWriteMode(line), c.Mode) << c.Param2;
        EXPECT_EQ(line, c.Line) << c.Param2;
    }
}

// Builds the expected text with CR LF after every line, the last included. No lines give "" and
// one empty line gives "\r\n", so the two cases stay distinct.
std::string Saved(const TLines& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// CR LF counts as one break, so "a\r\r\nb" is a lone CR followed by CR LF, with an empty line
// between them. A break at the very end opens no further line: "\n" is one empty line, not two.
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
    // Text already in saved form measures the same, 3 + 2 + 2 + 2 = 9, so the style of the breaks
    // does not influence when the threshold is reached.
    EXPECT_EQ(SavedText("abc\r\nde\r\n").size(), 9u);
    // The closing CR LF adds two bytes: this line measures 1048575, one below the threshold, and
    // one more letter reaches it exactly.
    std::string longLine(RolloverThreshold - 3, 'x');
    EXPECT_LT(SavedText(longLine).size(), RolloverThreshold);
    EXPECT_EQ(SavedText(longLine + "x").size(), RolloverThreshold);
    EXPECT_EQ(RolloverThreshold, 1048576u);
}

// The separator before the file name goes too, but only one of a doubled pair, and a drive root
// keeps its own. A path that ends in a separator is returned without it, as if its file name were
// empty.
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
        {"\\\\srv\\share\\x.log", "\\\\srv\\share"},
        // '/' separates folders as '\' does.
        {"C:/data/x.txt", "C:/data"},
        {"C:/x.txt", "C:/"},
        {"C:\\a/b\\x.txt", "C:\\a/b"},
        {"C:/a//x.txt", "C:/a/"},
        {"//srv/share/x.log", "//srv/share"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderOfPath(c.Path, SingleByteCharNext), c.Folder) << c.Path;

    EXPECT_EQ(FolderOfPath("C:\\W\x95\\\\x.log", DoubleByteCharNext), "C:\\W\x95\\");
    // The backslash byte after 0x95 is half of a character, so the file name already begins at W
    // and the folder ends before it.
    EXPECT_EQ(FolderOfPath("C:\\a\\W\x95\\x.log", DoubleByteCharNext), "C:\\a");
}

// Only a dot after the last separator starts an extension, so the one in "my.logs" is passed over
// and the stamp goes to the end of "calls". A final dot counts as an empty extension and stays
// behind the stamp.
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
        {"C:/logs/calls.log", "C:/logs/calls_" + s + ".log"},
        {"C:/my.logs/calls", "C:/my.logs/calls_" + s},
        {"C:\\a.b/c", "C:\\a.b/c_" + s},
    };
    for (const auto& c : cases) EXPECT_EQ(RolloverName(c.Path, s, SingleByteCharNext), c.Name) << c.Path;

    EXPECT_EQ(RolloverName("C:\\W\x95\\\\calls.log", s, DoubleByteCharNext), "C:\\W\x95\\\\calls_" + s + ".log");
}

// Every way to cut a file's bytes into blocks gives the same verdict, and
// the verdict agrees with the text the writer would save.
TEST(ScanBlock, MeasureSavedFormAndThePrefixThatStays)
{
    // SavedPrefix counts the leading bytes made up of whole lines that end in CR LF, up to the
    // first line that does not. "a\r\nb\rc\r\n" gives 3: the lone CR after b stops the count, and
    // the later CR LF does not resume it.
    struct {
        std::string Text;
        size_t SavedPrefix;  // the saved form: the whole size
    } cases[] = {
        {"", 0},
        {"a\r\n", 3},
        {"a\r\nbc\r\n\r\n", 9},
        {"a\r\nb", 3},
        {"a\r\nb\n", 3},
        {"a\r\nb\rc\r\n", 3},
        {"a\r\nb\r", 3},
        {"a\r\r\n", 0},
        {"\n", 0},
        {"\r", 0},
        {"a\n\r\n", 0},
        {"ab\r\n\n", 4},
        {std::string("a\0\r\n\0", 5), 4},
        {std::string("\0\r\n", 3), 3},
    };
    for (const auto& c : cases) {
        const std::string saved = SavedText(c.Text);
        // Blocks of one byte part every CR from its LF, so the scan has to carry a pending CR from
        // call to call. 64 is longer than each text here and passes it in one piece.
        for (size_t block : {size_t(1), size_t(2), size_t(3), size_t(64)}) {
            TLineScan scan;
            for (size_t at = 0; at < c.Text.size(); at += block)
                ScanBlock(scan, c.Text.data() + at, std::min(block, c.Text.size() - at));
            // A CR as the last byte can be judged a lone one only when no more input follows, so
            // the results are read after this call.
            FinishScan(scan);
            const std::string what = ::testing::PrintToString(c.Text) + " in blocks of " + std::to_string(block);
            EXPECT_EQ(scan.Size, c.Text.size()) << what;
            // The scan counts without building the text, yet must match its length: a single "\n"
            // has Size 1 but Measure 2.
            EXPECT_EQ(scan.Measure, saved.size()) << what;
            EXPECT_EQ(InSavedForm(scan), saved == c.Text) << what;
            EXPECT_EQ(scan.SavedPrefix, c.SavedPrefix) << what;
            // The prefix can stay as it is and only the rest needs converting: for "a\r\nb\n", the
            // first 3 bytes plus SavedText("b\n") equal the saved form of the whole.
            EXPECT_EQ(c.Text.substr(0, c.SavedPrefix) + SavedText(c.Text.substr(c.SavedPrefix)), saved) << what;
        }
    }
}

// Without the leading CR LF, "x" added to "a" would give the line "ax". A lone LF or CR at the end
// already closes the line, and an empty text has none open.
TEST(BytesToAppend, ClosesAnOpenLastLineFirst)
{
    struct {
        std::string Text;
        std::string Bytes;
    } cases[] = {
        {"", "x\r\n"}, {"a\r\n", "x\r\n"}, {"a\n", "x\r\n"}, {"a\r", "x\r\n"}, {"a", "\r\nx\r\n"},
    };
    for (const auto& c : cases) {
        TLineScan scan;
        ScanBlock(scan, c.Text.data(), c.Text.size());
        FinishScan(scan);
        EXPECT_EQ(BytesToAppend(scan, "x"), c.Bytes) << ::testing::PrintToString(c.Text);
    }
}

TEST(IsDevicePath, ReservedNamesAnywhereAndTheDeviceNamespace)
{
    const char* devices[] = {
        "CON", "con", "PRN", "AUX", "NUL", "COM1", "com9", "LPT1", "lPt9", "CONIN$", "conout$",
        "C:\\f\\COM1", "C:\\f\\aux.log.txt", "C:/f/nul.txt", "COM1.", "COM1...", "COM1 ", "CON .log",
        "LPT3 . x", "C:CON", "C:\\f\\Con.", "COM1:", "\\\\.\\COM1", "\\\\.\\C:\\x.log", "//./pipe/x",
        "\\\\./x", "x\\PRN.txt",
    };
    for (const char* path : devices) EXPECT_TRUE(IsDevicePath(path, SingleByteCharNext)) << path;
    const char* files[] = {
        "calls.log", "CONSOLE", "COM10", "COM0", "LPT", "LPT10.log", "xCON", "CONx.log", "C:\\CON\\x.log",
        "C:\\f\\com", "C:\\f\\.con", "\\\\?\\C:\\x.log", "\\\\srv\\share\\x.log", "C:\\f\\ CON",
    };
    for (const char* path : files) EXPECT_FALSE(IsDevicePath(path, SingleByteCharNext)) << path;
    // A trail byte that looks like a backslash is no separator.
    EXPECT_FALSE(IsDevicePath("C:\\W\x95\\NUL", DoubleByteCharNext));
    // Stepped byte by byte, the same path has a separator before NUL, which makes it the device
    // name.
    EXPECT_TRUE(IsDevicePath("C:\\W\x95\\NUL", SingleByteCharNext));
    EXPECT_TRUE(IsDevicePath("C:\\W\x95\\\\NUL", DoubleByteCharNext));
}

// A stream of a file, or a folder Windows takes for one, is refused; a
// drive's colon is none, first or as a folder of its own (\\?\C:\, a drive's
// link under Wine).
TEST(NamesAStream, AColonThatIsNoDrives)
{
    // A colon passes only after a single letter that opens the path or stands as a folder of its
    // own with a separator behind it. "C:\f\c:" is thus refused for lack of that separator, and
    // "1:x.log" because 1 is no letter.
    const char* streams[] = {
        "C:\\f\\x.log:ads", "C:\\f\\d.log::$DATA", "x.log:ads", "C:x.log:s", "\\\\?\\C:\\f\\x.log:ads",
        "\\\\srv\\share\\x.log:ads", "c:/f/x.log:ads", "C::x.log", ":x.log", "1:x.log", "C:\\f:g\\x.log",
        "sub:dir\\x.log", "C:\\f\\c:", "C:\\ab:\\x.log",
    };
    for (const char* path : streams) EXPECT_TRUE(NamesAStream(path)) << path;
    const char* files[] = {
        "C:\\f\\x.log", "c:/f/x.log", "C:x.log", "x.log", "\\\\?\\C:\\f\\x.log", "//?/c:/x.log",
        "\\\\?\\UNC\\srv\\share\\x.log", "\\\\srv\\share\\x.log", "Z:\\p\\dosdevices\\c:\\x.log", "C:", "",
    };
    for (const char* path : files) EXPECT_FALSE(NamesAStream(path)) << path;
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
        // "mm" is read by its place: the month after the year, the minute after the hour. The
        // first row shows it with 03 and 07.
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd_hh-mm-ss", c.When), c.Stamp);
    }
}

TEST(TraceLines, StampPidAndText)
{
    // Milliseconds are padded to three digits, so 42 becomes 042 and the stamp keeps its width.
    EXPECT_EQ(TraceFileLine({2024, 3, 5, 14, 7, 9, 42}, 4711, "kind call"), "2024-03-05 14:07:09.042 [4711] kind call");
    EXPECT_EQ(TraceFileLine({1999, 12, 31, 23, 59, 58, 999}, 1, "x"), "1999-12-31 23:59:58.999 [1] x");
    // The tab is written as \x09, while the quotes inside the command line stay as they are.
    EXPECT_EQ(FirstTraceLine("1.0.0.0", "tamblo.exe \"callto:1\"\t"),
              "tamblo 1.0.0.0, command line \"tamblo.exe \"callto:1\"\\x09\"");
    EXPECT_EQ(LastTraceLine(1, 250), "exit code 1 after 250 ms");
}

// A run keeps 64 KiB of its lines whole; past them one line says so, and
// the last line of the run is kept still.
TEST(TraceLines, KeptWithinTheLimit)
{
    const TDateTimeParts when = {2024, 3, 5, 14, 7, 9, 0};
    TKeptTrace kept;
    KeepTraceLine(kept, when, 7, "one");
    KeepTraceLine(kept, when, 7, "two");
    EXPECT_EQ(kept.Text, "2024-03-05 14:07:09.000 [7] one\r\n2024-03-05 14:07:09.000 [7] two");
    // Lines that fill 65536 bytes exactly (28 bytes of stamp, the text, and
    // CR LF before each but the first) are all kept.
    const size_t stamp = 28;
    // Each pass adds 2 + 28 + 1000 = 1030 bytes. From the 64 bytes of the first two lines, 63
    // passes lead to 64954, and one more would exceed the limit.
    for (int i = 0; i < 100 && kept.Text.size() + 2 + stamp + 1000 <= 65536; ++i)
        KeepTraceLine(kept, when, 7, std::string(1000, 'x'));
    // Fills the 582 bytes left: 2 for CR LF, 28 for the stamp and 552 letters. The subtraction is
    // unsigned, so the loop above must leave at least 30 bytes.
    KeepTraceLine(kept, when, 7, std::string(65536 - kept.Text.size() - 2 - stamp, 'y'));
    // An ASSERT, because the substr(65536) below throws if the text is shorter than that.
    ASSERT_EQ(kept.Text.size(), 65536u);
    // Filling the limit exactly is not yet a cut; the next line causes it.
    EXPECT_FALSE(kept.Cut);
    // This line does not fit, so the notice is stored in its place. The one after it adds nothing,
    // as the notice appears only once.
    KeepTraceLine(kept, when, 7, "z");
    KeepTraceLine(kept, when, 7, "later");
    // The last line is added past the limit and after the cut, so the text may grow beyond 65536
    // bytes.
    KeepLastTraceLine(kept, when, 7, "exit code 0 after 1 ms");
    EXPECT_TRUE(kept.Cut);
    EXPECT_EQ(kept.Text.substr(65536), "\r\n2024-03-05 14:07:09.000 [7] the trace of this run is too long, the rest is "
                                       "left out\r\n2024-03-05 14:07:09.000 [7] exit code 0 after 1 ms");
}

// A line that would take the kept text past the cap by one or by two bytes
// (the CR LF before it counted) is left out; one that fills it exactly is kept.
TEST(TraceLines, KeptUpToTheCapByteForByte)
{
    const TDateTimeParts when = {2024, 3, 5, 14, 7, 9, 0};
    const size_t stamp = 28;  // "2024-03-05 14:07:09.000 [7] "
    for (const size_t over : {0, 1, 2}) {
        SCOPED_TRACE(over);
        TKeptTrace kept;
        KeepTraceLine(kept, when, 7, std::string(1000, 'x'));
        KeepTraceLine(kept, when, 7, std::string(65536 - kept.Text.size() - 2 - stamp + over, 'y'));
        EXPECT_EQ(kept.Cut, over > 0);
        EXPECT_EQ(kept.Text.size(), over ? 1113u : 65536u);  // cut: the first line and the left-out line
    }
}

// The password of the run's link as *** in a line that shows the link, in
// each of its forms: quoted as the trace quotes it, cut short by the record's
// 255 bytes or by the link's '?', or beginning the query; other colons and at
// signs stay.
TEST(TraceLines, PasswordHidden)
{
    using TForms = std::vector<std::string>;
    const struct {
        const char* Line;
        TForms Forms;
        const char* Shown;
    } cases[] = {
        {"tamblo 1.0, command line \"t.exe sip:u:secret@h\"", {"secret"}, "tamblo 1.0, command line \"t.exe sip:u:***@h\""},
        {"url \"u:secret@h\", query \"u:secret@h\"", {"secret"}, "url \"u:***@h\", query \"u:***@h\""},
        {"code 0, text \"u:secr\"", {"secret"}, "code 0, text \"u:***\""},
        {"code 0, text \"u:p@ss@h\"", {"p@ss"}, "code 0, text \"u:***@h\""},
        {"url \"u:\\xE9t\\x5C@h\"", {"\xE9t\\"}, "url \"u:***@h\""},
        {"send 1, reply 0 bytes", {"1"}, "send 1, reply 0 bytes"},
        {"kind call: secret@h and x:secretly@h", {"secret"}, "kind call: secret@h and x:secretly@h"},
        {"url \"u:secret@h\"", {}, "url \"u:secret@h\""},
        {"url \"u:secret@h\"", {""}, "url \"u:secret@h\""},
        // sip:u:se/cret@h: the link's form, and the record's without '/'.
        {"mode url, parameter 1 \"sip:u:se/cret@h\"", {"se/cret", "secret"}, "mode url, parameter 1 \"sip:u:***@h\""},
        {"url \"u:secret@h\", no query", {"se/cret", "secret"}, "url \"u:***@h\", no query"},
        // sip:u:se?cret@h: the URL ends inside it, the query begins with the rest.
        {"url \"u:se\", query \"cret@h\"", {"se?cret", "se?cret", "cret"}, "url \"u:***\", query \"***@h\""},
        // sip:u:secret@h/x@y: the last '@' ends it.
        {"code 1, text \"u:secret@hx@y\"", {"secret@h/x", "secret@hx"}, "code 1, text \"u:***@y\""},
    };
    for (const auto& c : cases) EXPECT_EQ(HidePassword(c.Line, c.Forms), c.Shown) << c.Line;
}

// A file is a trace file when it begins as a trace line does.
TEST(TraceLines, BeginsAsATraceFile)
{
    for (const char* head : {"2026-12-19 08:01:02.345 [4711] tamblo 1.1", "0000-00-00 00:00:00.000 [0"})
        EXPECT_TRUE(BeginsAsTraceFile(head)) << head;
    for (const char* head : {"", "2026-12-19 08:01:02.345 [", "2026-12-19 08:01:02.345 4711", "a line of its own",
                             "# hosts\r\n127.0.0.1", "\xEF\xBB\xBF" "2026-12-19 08:01:02.345 [4711] x",
                             "2026-12-19 08:01:02,345 [4711] x", "MZ\x90"})
        EXPECT_FALSE(BeginsAsTraceFile(head)) << head;
}

// Only a path that names its place by itself is a trace file.
TEST(TraceLines, OnlyAnAbsolutePathIsTaken)
{
    // Accepted are a drive letter with colon and separator, or two separators at the start, with
    // either slash.
    for (const char* path : {"C:\\t\\trace.log", "c:/t.log", "\\\\srv\\share\\t.log", "\\\\?\\C:\\t.log", "//srv/s/t.log"})
        EXPECT_TRUE(IsAbsolutePath(path)) << path;
    // "C:trace.log" depends on the drive's current folder and "\trace.log" on the current drive,
    // so neither names its place alone. A variable left unexpanded is refused as a relative path.
    for (const char* path : {"trace.log", "tamblo\\trace.log", "%NOSUCHVAR%\\trace.log", "C:trace.log", "\\trace.log",
                             "/t.log", ".\\t.log", "1:\\t.log", "", "C:"})
        EXPECT_FALSE(IsAbsolutePath(path)) << path;
}

}  // namespace
