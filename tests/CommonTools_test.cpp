// Portable system helpers: splitting, the phone number identifier, and the
// path and command-line rules of the phone lookup and the process start.
#include <gtest/gtest.h>

#include "tests/DoubleByte.h"

#include "tools/CommonTools.h"

namespace {

using TPieces = std::vector<std::string>;

TEST(SplitString, KeepsTheNonEmptyStretchesInOrder)
{
    struct {
        const char* Text;
        char Separator;
        TPieces Pieces;
    } cases[] = {
        {"callto:1", '?', {"callto:1"}},
        {"callto:1?", '?', {"callto:1"}},
        {"callto:1?PHONEID=2", '?', {"callto:1", "PHONEID=2"}},
        {"?PHONEID=3", '?', {"PHONEID=3"}},
        {"?a?b", '?', {"a", "b"}},
        {"a??b", '?', {"a", "b"}},
        {"a?b?c?d", '?', {"a", "b", "c", "d"}},
        {"???", '?', {}},
        {"", '?', {}},
        {" a ? b ", '?', {" a ", " b "}},  // pieces are not trimmed
        {"a&&PHONEID=7&", '&', {"a", "PHONEID=7"}},
        {"a?b", '&', {"a?b"}},
        {"\x95?\x95", '?', {"\x95", "\x95"}},  // byte comparison
    };
    for (const auto& c : cases) {
        // The list starts with two stale entries, so a SplitString that appended to the list
        // instead of replacing its content would fail here, even for the texts that give no piece.
        TPieces pieces{"left", "over"};
        SplitString(c.Text, c.Separator, &pieces);
        EXPECT_EQ(pieces, c.Pieces) << c.Text;
    }
}

TEST(SplitString, WithoutAListDoesNothing)
{
    // There is nothing to compare: the test passes when the call returns with a null list.
    SplitString("a?b", '?', nullptr);
}

// The first piece that starts with the key and '=' settles the result even if its value is no
// number: "PHONEID=x&PHONEID=6" gives 0, not 6. So 0 can mean a missing key, an unreadable value
// or a real zero. A blank before the number is accepted, one after it is not, and 2147483648, one
// above the int32_t range, gives 0.
TEST(ExtractPhoneId, FirstPieceWithTheKeyDecides)
{
    struct {
        const char* Query;
        int32_t Id;
    } cases[] = {
        {"", 0},
        {"a=1&b=2", 0},
        {"PHONEID=5", 5},
        {"phoneid=5", 5},
        {"PhoneId=5", 5},
        {"a=1&PHONEID=5", 5},
        {"&&PHONEID=7", 7},
        {"PHONEID=5&PHONEID=6", 5},
        {"PHONEID=x&PHONEID=6", 0},
        {"PHONEID=&PHONEID=6", 0},
        {"PHONEID=", 0},
        {"PHONEID", 0},
        {"PHONEI=5", 0},
        {" PHONEID=5", 0},
        {"xPHONEID=5", 0},
        {"PHONEID =5", 0},
        {"PHONEID= 5", 5},
        {"PHONEID=5 ", 0},
        {"PHONEID=-3", -3},
        {"PHONEID=+3", 3},
        {"PHONEID=0", 0},
        {"PHONEID=$10", 16},
        {"PHONEID=0x10", 16},
        {"PHONEID=2147483647", 2147483647},
        {"PHONEID=2147483648", 0},
        {"tel:123&PHONEID=4", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractPhoneId(c.Query), c.Id) << c.Query;
}

// The result is the quoted path, one blank and the parameters. That blank stays even with empty
// parameters, and leading blanks survive, hence the two blanks in the first row. At the end,
// control bytes and NUL are dropped like blanks.
TEST(ProcessCommandLine, QuotesThePathAndDropsTrailingBlanksOnly)
{
    const std::string exe = "C:\\P\\app.exe";
    struct {
        std::string Params, Line;
    } cases[] = {
        {" /a /b  ", "\"C:\\P\\app.exe\"  /a /b"},
        {"", "\"C:\\P\\app.exe\" "},
        {"\t\r\n ", "\"C:\\P\\app.exe\" "},
        {"x\x01\x1f", "\"C:\\P\\app.exe\" x"},
        {std::string("x\0", 2), "\"C:\\P\\app.exe\" x"},
        {"/MULTIPLE /PHONEID=3 /nosplash", "\"C:\\P\\app.exe\" /MULTIPLE /PHONEID=3 /nosplash"},
        {"\"a b\" c\\\"", "\"C:\\P\\app.exe\" \"a b\" c\\\""},  // neither quoted nor escaped
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessCommandLine(exe, c.Params), c.Line) << c.Params;
    // Without the quotes, Windows could take the blank in the folder name for the end of the
    // program's path.
    EXPECT_EQ(ProcessCommandLine("C:\\Program Files\\p.exe", "x"), "\"C:\\Program Files\\p.exe\" x");
}

// A given working folder wins over the program's own folder. Just one backslash is cut, so a
// doubled one leaves one behind, and "D:\" stays whole because "D:" alone means the current folder
// of that drive. A trailing '/' is not cut.
TEST(ProcessWorkingDir, FolderOfTheProgramLessOneTrailingBackslashButADriveRootKeepsIt)
{
    struct {
        const char* Exe;
        const char* WorkDir;
        const char* Dir;
    } cases[] = {
        {"C:\\P\\app.exe", "", "C:\\P"},
        {"C:\\P\\Q\\app.exe", "", "C:\\P\\Q"},
        {"C:\\app.exe", "", "C:\\"},
        {"C:app.exe", "", "C:"},
        {"\\\\srv\\share\\app.exe", "", "\\\\srv\\share"},
        {"app.exe", "", ""},
        {"C:\\P\\app.exe", "D:\\W\\", "D:\\W"},
        {"C:\\P\\app.exe", "D:\\W", "D:\\W"},
        {"C:\\P\\app.exe", "D:\\W\\\\", "D:\\W\\"},
        {"C:\\P\\app.exe", "D:\\", "D:\\"},
        {"C:\\P\\app.exe", "D:\\\\", "D:\\"},
        {"C:\\P\\app.exe", "D:", "D:"},
        {"C:\\P\\app.exe", "\\\\?\\D:\\", "\\\\?\\D:\\"},
        {"C:\\P\\app.exe", "D:\\W\\ ", "D:\\W\\ "},
        {"C:\\P\\app.exe", "D:/W/", "D:/W/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessWorkingDir(c.Exe, c.WorkDir, SingleByteCharNext), c.Dir) << c.Exe << " | " << c.WorkDir;
}

TEST(ProcessWorkingDir, TrailByteBackslashIsNoBackslash)
{
    // The last byte is a backslash only by value: it is the second half of the character led by
    // 0x95, so nothing may be cut.
    EXPECT_EQ(ProcessWorkingDir("x", "D:\\W\x95\\", DoubleByteCharNext), "D:\\W\x95\\");
    EXPECT_EQ(ProcessWorkingDir("x", "D:\\W\x95\\\\", DoubleByteCharNext), "D:\\W\x95\\");
    EXPECT_EQ(ProcessWorkingDir("D:\\W\x95\\\\app.exe", "", DoubleByteCharNext), "D:\\W\x95\\");
    // The only real backslash follows "D:", so the folder is the drive root and the rest is file
    // name.
    EXPECT_EQ(ProcessWorkingDir("D:\\W\x95\\app.exe", "", DoubleByteCharNext), "D:\\");
    // The same bytes as in the first check lose their last one when stepped byte by byte.
    EXPECT_EQ(ProcessWorkingDir("x", "D:\\W\x95\\", SingleByteCharNext), "D:\\W\x95");
}

// True means only that the name has no backslash, slash or colon; the empty name and ".." pass
// too.
TEST(IsBareFileName, RefusesEveryFolderAndDrive)
{
    for (const char* name : {"quorrel.exe", "QUORREL.EXE", "a b.exe", "", "..", "x.exe.", "\x95\\.exe"})
        EXPECT_TRUE(IsBareFileName(name, DoubleByteCharNext)) << name;
    for (const char* name : {"..\\..\\windows\\system32\\cmd.exe", "sub\\quorrel.exe", "../quorrel.exe", "sub/x.exe",
                             "C:x.exe", "C:\\x.exe", "\\\\srv\\share\\x.exe", "quorrel.exe:stream", "x\\"})
        EXPECT_FALSE(IsBareFileName(name, DoubleByteCharNext)) << name;
    EXPECT_FALSE(IsBareFileName("\x95\\.exe", SingleByteCharNext));
}

// A file name can be appended to the result directly. "C:tamblo.exe" therefore gains a backslash,
// where ProcessWorkingDir leaves "C:". A '/' does not end the folder here.
TEST(ProgramFolderOf, EndsInExactlyOneBackslash)
{
    struct {
        const char* Exe;
        const char* Folder;
    } cases[] = {
        {"C:\\P\\tamblo.exe", "C:\\P\\"},
        {"C:\\a b\\x.y\\tamblo.exe", "C:\\a b\\x.y\\"},
        {"C:\\tamblo.exe", "C:\\"},
        {"C:tamblo.exe", "C:\\"},
        {"\\\\srv\\share\\tamblo.exe", "\\\\srv\\share\\"},
        {"C:\\P\\x/tamblo.exe", "C:\\P\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramFolderOf(c.Exe, SingleByteCharNext), c.Folder) << c.Exe;

    // Of the two closing backslash bytes, the first belongs to the 0x95 character and the second
    // is the separator.
    EXPECT_EQ(ProgramFolderOf("C:\\W\x95\\\\tamblo.exe", DoubleByteCharNext), "C:\\W\x95\\\\");
    EXPECT_EQ(ProgramFolderOf("C:\\W\x95\\tamblo.exe", DoubleByteCharNext), "C:\\");
}

// The last dot after the last backslash or colon starts the extension: "a.b.exe" becomes
// "a.b.ini". With no such dot, ".ini" is appended.
TEST(SettingsFileOf, ReplacesTheExtensionOfTheFileName)
{
    struct {
        const char* Exe;
        const char* Ini;
    } cases[] = {
        {"C:\\P\\tamblo.exe", "C:\\P\\tamblo.ini"},
        {"C:\\P\\other.exe", "C:\\P\\other.ini"},
        {"C:\\P\\a.b.exe", "C:\\P\\a.b.ini"},
        {"C:\\P\\noext", "C:\\P\\noext.ini"},
        {"C:\\P.d\\noext", "C:\\P.d\\noext.ini"},  // a dot in the folder is no extension
        {"C:x.exe", "C:x.ini"},
        {"C:.d:noext", "C:.d:noext.ini"},
        {"C:\\P\\.exe", "C:\\P\\.ini"},
        {"C:\\P\\name.", "C:\\P\\name.ini"},
        {"tamblo.exe", "tamblo.ini"},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingsFileOf(c.Exe, SingleByteCharNext), c.Ini) << c.Exe;
}

}  // namespace
