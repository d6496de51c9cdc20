// Reading rules of the settings file: lines, trimming, comments, headers,
// the last section of a name and the last key in it, values as written.
#include <gtest/gtest.h>

#include "base/IniFile.h"

namespace {

// Feeds small settings texts to IniReadString and compares the value it returns for one section
// and key. The table asks each of its texts for COMMON / ExeName, so its cases differ only in the
// text and the value expected; the second test varies section and key instead. Names are compared
// through the SameTextAscii argument, and the default argument comes back when the lookup finds no
// entry.
struct TIniCase {
    const char* Why;
    std::string Text;
    // An expected "" is not the same as "<default>": a key with nothing after its '=' is found and
    // gives the empty text.
    const char* Value;  // of COMMON / ExeName, "<default>" when there is none
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// TIniCase; without it a failing case would be printed as raw bytes.
void PrintTo(const TIniCase& c, std::ostream* os) { *os << c.Why; }

class IniReadStringTable : public ::testing::TestWithParam<TIniCase> {};

TEST_P(IniReadStringTable, FindsTheValueOfExeNameInCommon)
{
    EXPECT_EQ(IniReadString(GetParam().Text, "COMMON", "ExeName", "<default>", SameTextAscii), GetParam().Value)
        << GetParam().Why;
}

// The two texts with a NUL are built with their length, 29 and 19 bytes, because the constructor
// from a plain literal would stop at the NUL and the bytes behind it would never reach the reader.
INSTANTIATE_TEST_SUITE_P(Rules, IniReadStringTable, ::testing::Values(
    TIniCase{"plain", "[COMMON]\r\nExeName=a.exe\r\n", "a.exe"},
    TIniCase{"empty file", "", "<default>"},
    TIniCase{"lines at LF", "[COMMON]\nExeName=a.exe", "a.exe"},
    TIniCase{"lines at lone CR", "[OTHER]\rExeName=b\r[COMMON]\rExeName=a.exe\r", "a.exe"},
    TIniCase{"mixed line ends", "[X]\n\r[COMMON]\r\r\nExeName=a.exe\n", "a.exe"},
    TIniCase{"names in any case, blanks trimmed", "[ common ]\n  exename =  other.exe  \n", "other.exe"},
    TIniCase{"tabs and control codes trimmed", "\t[\tCOMMON\x01]\t\r\n\tExeName\t=\ta b\t\x1f", "a b"},
    TIniCase{"text after the bracket is no header", "[COMMON] ; main\nExeName=other.exe", "<default>"},
    TIniCase{"no closing bracket", "[COMMON\nExeName=a", "<default>"},
    TIniCase{"no opening bracket", "COMMON]\nExeName=a", "<default>"},
    TIniCase{"brackets belong to the name", "[COMMON]]\nExeName=a", "<default>"},
    TIniCase{"lines before any header", "ExeName=a\n[COMMON]\n", "<default>"},
    TIniCase{"another section", "[COMMON]\nExeName=a\n[OTHER]\nExeName=b", "a"},
    TIniCase{"last section of the name wins", "[COMMON]\nExeName=a\n[COMMON]\nX=1", "<default>"},
    TIniCase{"last section, split by another", "[COMMON]\nExeName=a\n[X]\nExeName=b\n[common]\nExeName=c", "c"},
    TIniCase{"last key wins", "[COMMON]\nExeName=a\nExeName=b\n", "b"},
    TIniCase{"comment line", "[COMMON]\n;ExeName=a", "<default>"},
    TIniCase{"comment line after blanks", "[COMMON]\n  ; ExeName=a", "<default>"},
    TIniCase{"';' inside a value", "[COMMON]\nExeName=a.exe ; b", "a.exe ; b"},
    TIniCase{"no '=' is no entry", "[COMMON]\nExeName a.exe", "<default>"},
    TIniCase{"value holds further '='", "[COMMON]\nExeName==a=b", "=a=b"},
    TIniCase{"empty value", "[COMMON]\nExeName=\n", ""},
    TIniCase{"quotes kept", "[COMMON]\nExeName=\"other.exe\"", "\"other.exe\""},
    TIniCase{"no escapes, no expansion", "[COMMON]\nExeName=%TEMP%\\n\\x.exe", "%TEMP%\\n\\x.exe"},
    TIniCase{"a key is matched whole", "[COMMON]\nExeNames=a\nExe=b", "<default>"},
    TIniCase{"NUL ends the text", std::string("[COMMON]\nExeName=a\0\nExeName=b", 29), "a"},
    TIniCase{"NUL before everything", std::string("\0[COMMON]\nExeName=a", 19), "<default>"},
    TIniCase{"byte-order mark before the header", "\xEF\xBB\xBF[COMMON]\r\nExeName=a.exe\r\n", "a.exe"},
    TIniCase{"byte-order mark before blanks", "\xEF\xBB\xBF \r\n[COMMON]\nExeName=a.exe", "a.exe"},
    TIniCase{"only one mark is skipped", "\xEF\xBB\xBF\xEF\xBB\xBF[COMMON]\nExeName=a.exe", "<default>"},
    TIniCase{"a mark later is text", "[X]\n\xEF\xBB\xBF[COMMON]\nExeName=a.exe", "<default>"},
    TIniCase{"blank lines", "\r\n\r\n[COMMON]\r\n\r\n   \r\nExeName=a.exe\r\n\r\n", "a.exe"}));

TEST(IniReadString, SectionAndKeyAreTheCallers)
{
    const std::string text = "[A]\nk=1\n[B]\nk=2\nj=3\n";
    // Section and key are both asked for in the other case here.
    EXPECT_EQ(IniReadString(text, "a", "K", "", SameTextAscii), "1");
    EXPECT_EQ(IniReadString(text, "B", "k", "", SameTextAscii), "2");
    EXPECT_EQ(IniReadString(text, "B", "j", "", SameTextAscii), "3");
    // The key j exists, but only in [B]: the lookup must not run on into the next section.
    EXPECT_EQ(IniReadString(text, "A", "j", "none", SameTextAscii), "none");
    EXPECT_EQ(IniReadString(text, "C", "k", "none", SameTextAscii), "none");
    // A comment line is no entry, even for a key that begins with ';'.
    EXPECT_EQ(IniReadString("[A]\n;k=1\n  ;j=2", "A", ";k", "none", SameTextAscii), "none");
    EXPECT_EQ(IniReadString("[A]\n;k=1\n  ;j=2", "A", ";j", "none", SameTextAscii), "none");
    // A ';' that is not the first character of the trimmed line is part of the key.
    EXPECT_EQ(IniReadString("[A]\nx;k=1", "A", "x;k", "none", SameTextAscii), "1");
}

}  // namespace
