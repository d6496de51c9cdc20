// The registration's rule for a scheme's key, its values and names, and the
// record that removal follows.
#include <gtest/gtest.h>

#include "base/Text.h"
#include "driver/UrlCommands.h"
#include "registration/LinkSchemes.h"
#include "registration/Registration.h"

namespace {
// Checks the registration through functions that work on plain data: key trees, lists of values
// and record lines are built in memory and compared with what the rules return. The first tests
// decide whether a scheme's key may be taken as the program's own and which names and values are
// written. The record tests then follow an entry from its text form through merging and checking
// to what removal does with it. The last test, built only when TAMBLO_SOURCE_DIR is defined, holds
// the documentation's tables against the same value lists.
const std::string Ours = "\"C:\\Program Files\\tamblo\\tamblo.exe\" \"%1\"";
// The same command from another directory: it counts as the program's own only where a case lists
// it among the known commands.
const std::string Moved = "\"C:\\Old place\\tamblo.exe\" \"%1\"";
const std::string Other = "\"C:\\Other\\other.exe\" \"%1\"";

// The middle member tells whether the value is text; only then does the last one carry data.
TKeyValue Text(const std::string& name, const std::string& text) { return {name, true, text}; }
TKeyValue Binary(const std::string& name) { return {name, false, ""}; }

// What tamblo writes into the key of tel, as a tree of keys.
std::vector<TKeyContent> OurTel(const std::string& command)
{
    // The keys shell and shell\open are listed although they hold no values, because the rule
    // judges the keys that exist as well as the values in them.
    return {{"", {Text("", "URL:tel"), Text("URL Protocol", "")}},
            {"shell", {}},
            {"shell\\open", {}},
            {"shell\\open\\command", {Text("", command)}}};
}

// Adds the values to the key whose path is spelled exactly the same, or appends a new key when
// there is none. The tree is taken by value, so the caller's stays as it was. With path "" and
// EditFlags, for example, the scheme's own key ends up with three values.
std::vector<TKeyContent> With(std::vector<TKeyContent> keys, const TKeyContent& extra)
{
    for (TKeyContent& k : keys)
        if (k.Path == extra.Path) {
            k.Values.insert(k.Values.end(), extra.Values.begin(), extra.Values.end());
            return keys;
        }
    keys.push_back(extra);
    return keys;
}

struct TRuleCase {
    const char* What;
    std::vector<TKeyContent> Keys;
    // The commands that count as the program's own for this case; with an empty list even the
    // command in Ours is a stranger's.
    std::vector<std::string> OurCommands;
    // The expected answer. Inside the struct this name hides the string Ours; in the table below,
    // Ours is the string.
    bool Ours;
};
}  // namespace

TEST(HoldsOnlyOurs, TellsTamblosSchemeKeysFromAnotherProgramsOnes)
{
    const std::vector<std::string> ours = {Ours};
    // Stands for an installation that was moved and still knows its former command.
    const std::vector<std::string> oursAndMoved = {Ours, Moved};
    // The first group must be accepted whole or in part: no key, an empty key or the name alone
    // holds nothing foreign. Cases of the second group mostly start from the full tree and add or
    // change one thing, so that a single foreign key or value is enough to refuse it.
    const TRuleCase cases[] = {
        // Only ours.
        {"no key at all", {}, ours, true},
        {"what the registration writes, per user", OurTel(Ours), ours, true},
        {"the same as the merged view shows it, letters in other case",
         {{"", {Text("", "url:TEL"), Text("url protocol", "")}}, {"Shell\\Open\\Command", {Text("", Ours)}}}, ours,
         true},
        {"only the name, as another program may leave it", {{"", {Text("", "URL:tel")}}}, ours, true},
        {"an empty key", {{"", {}}}, ours, true},
        {"the command of the path before a move", OurTel(Moved), oursAndMoved, true},
        // Another program's.
        {"another name", {{"", {Text("", "URL:Other Phone Protocol")}}}, ours, false},
        {"a name that is no text", {{"", {Binary("")}}}, ours, false},
        {"URL Protocol with text", {{"", {Text("URL Protocol", "x")}}}, ours, false},
        {"URL Protocol that is no text", {{"", {Text("", "URL:tel"), Binary("URL Protocol")}}}, ours, false},
        {"another value in the key", With(OurTel(Ours), {"", {Text("EditFlags", "2")}}), ours, false},
        {"a value that is no text", With(OurTel(Ours), {"", {Binary("EditFlags")}}), ours, false},
        {"another verb", With(OurTel(Ours), {"shell\\dial\\command", {Text("", Other)}}), ours, false},
        {"another verb, empty", With(OurTel(Ours), {"shell\\dial", {}}), ours, false},
        {"an icon", With(OurTel(Ours), {"DefaultIcon", {Text("", "C:\\Other\\other.exe,0")}}), ours, false},
        {"a command of another program", OurTel(Other), ours, false},
        {"the command of a moved tamblo not known as ours", OurTel(Moved), ours, false},
        {"the command without its quotes", OurTel("C:\\Program Files\\tamblo\\tamblo.exe %1"), ours, false},
        {"a command that is no text", {{"shell\\open\\command", {Binary("")}}}, ours, false},
        {"a command with a value of its own", With(OurTel(Ours), {"shell\\open\\command", {Text("DelegateExecute", "")}}),
         ours, false},
        {"a value in shell", With(OurTel(Ours), {"shell", {Text("", "dial")}}), ours, false},
        {"a value in shell\\open", With(OurTel(Ours), {"shell\\open", {Text("", "Call")}}), ours, false},
        {"a key of its own", With(OurTel(Ours), {"ddeexec", {}}), ours, false},
        {"a key below the command", With(OurTel(Ours), {"shell\\open\\command\\x", {}}), ours, false},
        {"nothing of ours known", OurTel(Ours), {}, false},
    };
    for (const TRuleCase& c : cases) EXPECT_EQ(HoldsOnlyOurs("tel", c.Keys, c.OurCommands), c.Ours) << c.What;
    // The name is the scheme's own.
    EXPECT_FALSE(HoldsOnlyOurs("sip", OurTel(Ours), ours));
}

// The schemes the registration writes are the prefixes the URL road takes
// as calls, the longer of two alike first ("callto2:5" calls 5, not 25).
TEST(LinkSchemes, AreTheCallPrefixesOfTheUrlRoad)
{
    // Order is part of the check, since the vectors are compared element by element.
    const std::vector<std::string> expected{"callto2", "callto", "sip2", "sip", "tel", "phone", "kalvo", "virid"};
    EXPECT_EQ(std::vector<std::string>(std::begin(LinkSchemes), std::end(LinkSchemes)), expected);
    // Hands the text back unchanged, so the URL compared below is exactly what is left after the
    // prefix.
    const auto keep = [](const std::string& s) { return s; };
    for (const std::string& scheme : expected) {
        // For "tel:5" the road must be a call with the URL "5": scheme and colon are both gone.
        const TUrlRoad road = ClassifyUrl(scheme + ":5", keep);
        EXPECT_EQ(road.Kind, TCommandKind::Call) << scheme;
        EXPECT_EQ(road.Url, "5") << scheme;
    }
    // Near misses: a digit or letter between a known scheme and the colon makes it another scheme,
    // so these must not be taken as calls with a longer number.
    for (const char* other : {"callto3:5", "sips:5", "tel2:5", "phones:5"})
        EXPECT_EQ(ClassifyUrl(other, keep).Kind, TCommandKind::None) << other;
}

TEST(RegistrationNames, ComeFromTheSettingsFileWithDefaults)
{
    // An empty text has no section at all, so each name read here is its default.
    const TRegistrationNames none = ReadRegistrationNames("", SameTextAscii);
    EXPECT_EQ(none.AppName, "tamblo");
    EXPECT_EQ(none.Description, "Hands call links to the phone program");
    EXPECT_EQ(none.ProgId, "tamblo.url");
    EXPECT_EQ(none.AppKey, "tamblo\\tamblo");
    // The AppName in [COMMON] is a decoy: only the one in the registration section may be read,
    // and that header is matched although it is written in small letters.
    const TRegistrationNames vendor = ReadRegistrationNames(
        "[COMMON]\r\nExeName=Pellim.exe\r\nAppName=no\r\n[registration]\r\nAppName=Pellim\r\n"
        "Description=Calls with Pellim\r\nProgId=Pellim.call\r\nAppKey=Pellim Ltd\\Pellim\r\n",
        SameTextAscii);
    EXPECT_EQ(vendor.AppName, "Pellim");
    EXPECT_EQ(vendor.Description, "Calls with Pellim");
    EXPECT_EQ(vendor.ProgId, "Pellim.call");
    EXPECT_EQ(vendor.AppKey, "Pellim Ltd\\Pellim");
    // The blanks are trimmed away, and an empty name counts as none given.
    EXPECT_EQ(ReadRegistrationNames("[REGISTRATION]\nAppName=  \n", SameTextAscii).AppName, "tamblo");
    EXPECT_EQ(none.Company, "tamblo developers");
    EXPECT_EQ(none.Schemes, AllLinkSchemes());
    // The link types claimed: known ones only, in the list's order, by
    // blanks or commas; none named or none known, all of them.
    const struct {
        // The first line names tel before CALLTO and still gives callto first, because the result
        // follows the list and not the line. "tele call" holds no whole scheme name, so it falls
        // back to all of them, just as an empty line does.
        const char* Line;
        std::vector<std::string> Schemes;
    } claims[] = {
        {"Schemes=tel, CALLTO", {"callto", "tel"}},
        {"Schemes=sip2\tsip bogus", {"sip2", "sip"}},
        {"Schemes=callto2", {"callto2"}},
        {"Schemes=tele call", AllLinkSchemes()},
        {"Schemes=", AllLinkSchemes()},
    };
    for (const auto& c : claims)
        EXPECT_EQ(ReadRegistrationNames(std::string("[REGISTRATION]\n") + c.Line + "\n", SameTextAscii).Schemes, c.Schemes)
            << c.Line;
    TRegistrationNames two;
    two.Schemes = {"callto", "tel"};
    // One value for each claimed scheme, between two fixed ones and the closing entry in
    // RegisteredApplications: two schemes give 5 values, where all eight give 11.
    EXPECT_EQ(ApplicationValues(two).size(), 2u + 2u + 1u);

    // An empty answer means the names are accepted; otherwise the answer is the reason for
    // refusing them.
    EXPECT_EQ(CheckRegistrationNames(none), "");
    EXPECT_EQ(CheckRegistrationNames(vendor), "");
    // A leading, trailing or doubled backslash would leave an empty part in the key's path.
    for (const char* key : {"\\x", "x\\", "a\\\\b"}) {
        TRegistrationNames bad;
        bad.AppKey = key;
        EXPECT_NE(CheckRegistrationNames(bad), "") << key;
    }
    TRegistrationNames bad;
    // The ProgID is a single key name, so a backslash would turn it into a path of two keys.
    bad.ProgId = "a\\b";
    EXPECT_NE(CheckRegistrationNames(bad), "");
}

TEST(RegistrationValues, AreTheTableOfTheDocumentation)
{
    const TRegistrationNames names;
    // Blanks, '&' and parentheses are ordinary in a path and must come through into the values
    // unchanged.
    const std::string exe = "C:\\R&D (x86)\\tamblo.exe";
    const std::vector<TRegValue> progId = ProgIdValues(names, "Software\\Classes\\", exe);
    // An assertion and not an expectation, because the lines below index into the list.
    ASSERT_EQ(progId.size(), 8u);
    EXPECT_EQ(progId[0].Key, "Software\\Classes\\tamblo.url");
    EXPECT_EQ(progId[0].Data, "tamblo call link");
    // The icon is given as the program file and the index of the icon in it, here the first.
    EXPECT_EQ(progId[2].Data, exe + ",0");
    EXPECT_EQ(progId[3].Key, "Software\\Classes\\tamblo.url\\shell\\open\\command");
    EXPECT_EQ(progId[3].Data, "\"C:\\R&D (x86)\\tamblo.exe\" \"%1\"");
    EXPECT_EQ(progId[4].Key, "Software\\Classes\\tamblo.url\\Application");
    EXPECT_EQ(progId[5].Name, "ApplicationCompany");
    EXPECT_EQ(progId[5].Data, "tamblo developers");
    const std::vector<TRegValue> app = ApplicationValues(names);
    EXPECT_EQ(app.size(), 2u + 8u + 1u);
    // The entry in RegisteredApplications comes last and points to the Capabilities key that the
    // values before it fill.
    EXPECT_EQ(app.back().Key, "Software\\RegisteredApplications");
    EXPECT_EQ(app.back().Name, "tamblo");
    EXPECT_EQ(app.back().Data, "Software\\tamblo\\tamblo\\Capabilities");
    // With an empty prefix the keys are relative to the classes root, so the command's key starts
    // with the scheme itself.
    const std::vector<TRegValue> tel = SchemeValues("tel", "", exe);
    ASSERT_EQ(tel.size(), 3u);
    EXPECT_EQ(tel[0].Data, "URL:tel");
    EXPECT_EQ(tel[2].Key, "tel\\shell\\open\\command");
    // The chain runs from the top key down and ends with the full path.
    EXPECT_EQ(KeyChain("a\\b\\c"), (std::vector<std::string>{"a", "a\\b", "a\\b\\c"}));

    EXPECT_EQ(CheckCommandPath(exe), "");
    // '!' and '^' are accepted and '%' below is not: the registered command itself uses '%' for
    // its "%1" placeholder.
    EXPECT_EQ(CheckCommandPath("C:\\x !PATH! ^ y\\tamblo.exe"), "");
    EXPECT_NE(CheckCommandPath("C:\\50% off\\tamblo.exe"), "");
}

// The shell starts a program from a path of at most 259 characters (MAX_PATH
// less its NUL), counted as the system counts them in the UTF-8 path: a
// character of two or three bytes is one, one past U+FFFF two.
TEST(CheckCommandPath, NoPathPastWhatTheShellStarts)
{
    const std::string exe = "\\tamblo.exe";  // 11 characters
    const std::string cyrillic = "\xD0\xA2";        // U+0422, two bytes
    const std::string han = "\xE8\xA1\xA8";        // U+8868, three bytes
    const std::string emoji = "\xF0\x9F\x93\x9E";  // U+1F4DE, two UTF-16 units
    const struct {
        // std::string(n, c) can repeat only one byte, so the longer characters are repeated by a
        // small lambda called on the spot. The sums are 3 for "C:\", the middle and 11 for the
        // file name: 245 Han characters are 735 bytes but still give 259 and pass, 246 give 260
        // and fail. 122 emoji count 244, and the extra "a" brings that path to exactly 259.
        std::string Path;
        bool Taken;
    } cases[] = {
        {"C:\\" + std::string(259 - 3 - 11, 'a') + exe, true},
        {"C:\\" + std::string(260 - 3 - 11, 'a') + exe, false},
        {"C:\\" + std::string(300, 'a') + exe, false},
        {"C:\\" + [&] { std::string s; for (int i = 0; i < 245; ++i) s += cyrillic; return s; }() + exe, true},
        {"C:\\" + [&] { std::string s; for (int i = 0; i < 245; ++i) s += han; return s; }() + exe, true},
        {"C:\\" + [&] { std::string s; for (int i = 0; i < 246; ++i) s += han; return s; }() + exe, false},
        {"C:\\" + [&] { std::string s; for (int i = 0; i < 122; ++i) s += emoji; return s; }() + "a" + exe, true},
        {"C:\\" + [&] { std::string s; for (int i = 0; i < 123; ++i) s += emoji; return s; }() + exe, false},
    };
    for (const auto& c : cases) {
        const std::string why = CheckCommandPath(c.Path);
        EXPECT_EQ(why.empty(), c.Taken) << c.Path.size() << " bytes: " << why;
        // The text is checked too, so that a path refused for some other reason does not pass as
        // too long.
        if (!c.Taken) EXPECT_NE(why.find("longer than 259 characters"), std::string::npos) << why;
    }
}

namespace {
// Builds a value entry of a record; Kind and Root keep their defaults unless the caller changes
// them. foundData is used only when found is true.
TRecordEntry Value(const std::string& key, const std::string& name, const std::string& written, bool found = false,
                   const std::string& foundData = "")
{
    TRecordEntry e;
    e.Key = key;
    e.Name = name;
    e.Written = written;
    return found ? WithFoundText(e, foundData) : e;
}
// The bytes of a literal, with the zeros inside it and without its end.
template <size_t N>
std::string Bytes(const char (&text)[N])
{
    // N counts the literal's closing NUL. Bytes("\0") therefore gives one zero byte, an empty
    // registry text with its end, which differs from no data at all.
    return std::string(text, N - 1);
}
// Builds the entry of a key, which has a root and a path but no name or data of its own.
TRecordEntry Key(const std::string& key, char root = 'U')
{
    TRecordEntry e;
    e.Kind = TEntryKind::Key;
    e.Root = root;
    e.Key = key;
    return e;
}
}  // namespace

TEST(RegistrationRecord, ReadsBackWhatItWrote)
{
    // Kind and root are changed from the defaults so that the round trip has to carry both.
    TRecordEntry name = Value("Software\\Classes\\tel", "", "URL:tel", true, "URL:tel");
    name.Kind = TEntryKind::SchemeName;
    name.Root = 'R';
    // Between them the entries cover a named scheme value, a value with nothing found before, one
    // with other data found, and a key under another root.
    const std::vector<TRecordEntry> record = {
        name, Value("Software\\Classes\\tel\\shell\\open\\command", "", Ours),
        Value("Software\\Classes\\tamblo.url\\DefaultIcon", "", "C:\\x\\tamblo.exe,0", true, "C:\\old\\tamblo.exe,0"),
        Key("Software\\Classes\\tel\\shell", 'M')};
    const std::vector<TRecordEntry> back = ParseRecord(FormatRecord(record));
    ASSERT_EQ(back.size(), record.size());
    for (size_t i = 0; i < back.size(); ++i) {
        // The fields are compared one by one as well, so a field lost in the text form is reported
        // by itself.
        EXPECT_TRUE(SameEntry(back[i], record[i])) << i;
        EXPECT_EQ(back[i].Kind, record[i].Kind) << i;
        EXPECT_EQ(back[i].Written, record[i].Written) << i;
        EXPECT_EQ(back[i].Found, record[i].Found) << i;
        EXPECT_EQ(back[i].FoundType, record[i].FoundType) << i;
        EXPECT_EQ(back[i].FoundData, record[i].FoundData) << i;
    }
    // Whatever else stands there is left out.
    EXPECT_TRUE(ParseRecord({"", "X\tU\tkey", "K\tQ\tkey", "K\tU\t", "V\tU\tk\tn", "V\tU\tk\tn\tw\t2\t", "K\tU\tk\tx"})
                    .empty());
    // Only the value below shell\open\command counts: the scheme's name, the icon and the key are
    // passed over.
    EXPECT_EQ(RecordedCommands(record), (std::vector<std::string>{Ours}));
}

// A value found before comes back as it was, of any type and with any bytes;
// a record of the earlier form (text found as it stands) reads as before.
TEST(RegistrationRecord, KeepsFoundValuesOfEveryTypeByteForByte)
{
    struct {
        // The rows go past well-formed text on purpose. Tabs and line ends inside the data would
        // break a line split at tabs, and text without its NUL, or with bytes behind it, must not
        // be tidied on the way.
        const char* What;
        uint32_t Type;
        std::string Data;
    } cases[] = {
        {"text", TextType, Bytes("C:\\old\\tamblo.exe,0\0")},
        {"text with a tab", TextType, Bytes("a\tb\0")},
        {"text without its end", TextType, "abc"},
        {"text with bytes after its end", TextType, Bytes("abc\0xyz\0")},
        {"empty text", TextType, Bytes("\0")},
        {"nothing at all", TextType, ""},
        {"expandable text", 2, Bytes("%SystemRoot%\\x.ico\0")},
        {"a list of texts", 7, Bytes("one\0two\0\0")},
        {"binary", 3, Bytes("\x00\x01\xff\t\n")},
        {"a number", 4, Bytes("\x2a\0\0\0")},
        {"a type of its own", 0x12345678, "z"},
    };
    for (const auto& c : cases) {
        TRecordEntry e = Value("Software\\Classes\\tamblo.url\\DefaultIcon", "", "C:\\x\\tamblo.exe,0");
        // Set by hand and not through the helper, because the helper takes text only and these
        // cases need any type and any bytes.
        e.Found = true;
        e.FoundType = c.Type;
        e.FoundData = c.Data;
        const std::vector<TRecordEntry> back = ParseRecord(FormatRecord({e}));
        ASSERT_EQ(back.size(), 1u) << c.What;
        EXPECT_TRUE(back[0].Found) << c.What;
        EXPECT_EQ(back[0].FoundType, c.Type) << c.What;
        EXPECT_EQ(back[0].FoundData, c.Data) << c.What;
        // The value still holds what was written, and something was there before, so removal must
        // put that back, even where it was no data at all.
        EXPECT_EQ(FateOf(back[0], true, true, e.Written), TValueFate::Restore) << c.What;
    }
    // In this form the mark 1 is followed by the plain text. The reader supplies the type and the
    // closing NUL, so "before" becomes seven bytes.
    const std::vector<TRecordEntry> earlier = ParseRecord({"V\tU\tk\tn\tw\t1\tbefore"});
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(earlier[0].FoundType, TextType);
    EXPECT_EQ(earlier[0].FoundData, Bytes("before\0"));
    size_t rejected = 0;
    // In order: no number after the x, half a byte of data, digits that are not hexadecimal, data
    // although the mark says nothing was found, and a type too large for 32 bits.
    EXPECT_TRUE(ParseRecord({"V\tU\tk\tn\tw\tx\t00", "V\tU\tk\tn\tw\tx2\t0", "V\tU\tk\tn\tw\tx2\tzz",
                             "V\tU\tk\tn\tw\t0\tdata", "V\tU\tk\tn\tw\tx99999999999\t00"},
                            &rejected)
                    .empty());
    // Each dropped line is counted, so a caller can tell a damaged record from an empty one.
    EXPECT_EQ(rejected, 5u);
}

// Removal takes a value only while it holds what the registration wrote, and
// puts back what it found there.
TEST(RegistrationRecord, RemovalTakesWhatItAddedAndStillHoldsItsData)
{
    // The three histories of a value: not there before, there with the same data, and there with
    // other data.
    const TRecordEntry added = Value("k", "", "ours");
    const TRecordEntry same = Value("k", "", "ours", true, "ours");
    const TRecordEntry changed = Value("k", "", "ours", true, "before");
    struct {
        const char* What;
        TRecordEntry Entry;
        // What stands in the registry at the time of removal: whether the value exists, whether it
        // is text, and its data.
        bool Exists, IsText;
        std::string Now;
        TValueFate Fate;
    } cases[] = {
        {"added, still ours", added, true, true, "ours", TValueFate::Delete},
        {"added, changed since by another program", added, true, true, "theirs", TValueFate::Leave},
        {"added, now no text", added, true, false, "ours", TValueFate::Leave},
        {"added, gone", added, false, false, "", TValueFate::Leave},
        {"found as it was written", same, true, true, "ours", TValueFate::Leave},
        {"found with other data", changed, true, true, "ours", TValueFate::Restore},
        {"found with other data, changed since", changed, true, true, "theirs", TValueFate::Leave},
    };
    // Two questions decide. If the value no longer holds "ours" as text, it is left alone. If it
    // does, then nothing found before means delete, "before" found means restore, and "ours" found
    // means leave, as it is already back to its old state.
    for (const auto& c : cases) EXPECT_EQ(FateOf(c.Entry, c.Exists, c.IsText, c.Now), c.Fate) << c.What;
}

TEST(RegistrationRecord, AnEarlierRegistrationKeepsWhatItFound)
{
    const std::vector<TRecordEntry> earlier = {Value("k", "", "\"C:\\a\\tamblo.exe\" \"%1\""), Key("k"),
                                               Value("gone", "", "x")};
    // The keys differ from the earlier ones only in case, and registry names ignore case, so K and
    // k must meet as one entry.
    const std::vector<TRecordEntry> fresh = {Value("K", "", Ours, true, "\"C:\\a\\tamblo.exe\" \"%1\""), Key("K"),
                                             Value("new", "", "y")};
    const std::vector<TRecordEntry> merged = MergeRecord(earlier, fresh);
    // Three and three entries, of which the value and the key are shared, leave four.
    ASSERT_EQ(merged.size(), 4u);
    // The data written comes from the new run, because removal compares the registry with what was
    // written last.
    EXPECT_EQ(merged[0].Written, Ours);
    EXPECT_FALSE(merged[0].Found);  // the earlier registration added it: removal takes it
    EXPECT_EQ(merged[1].Kind, TEntryKind::Key);
    // An entry that only the earlier run made is kept, so that removal still reaches it.
    EXPECT_EQ(merged[2].Key, "gone");
    EXPECT_EQ(merged[3].Key, "new");
    // The value is filtered out and the keys are turned round, so a key's subkeys have had their
    // turn before the key itself.
    const std::vector<TRecordEntry> keys = KeysDeepestFirst({Key("a"), Value("a\\b", "", "x"), Key("a\\b\\c"), Key("a\\b")});
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].Key, "a\\b\\c");
    EXPECT_EQ(keys[1].Key, "a\\b");
    EXPECT_EQ(keys[2].Key, "a");
}

namespace {
// Puts an entry under another root: 'U' is the user's part, 'M' the machine's and 'R' the classes
// root.
TRecordEntry In(char root, TRecordEntry e)
{
    e.Root = root;
    return e;
}
// Marks a value as one of a scheme's two naming values, which a record keeps apart from plain
// values.
TRecordEntry Named(TRecordEntry e)
{
    e.Kind = TEntryKind::SchemeName;
    return e;
}
}  // namespace

// A record is the user's to write, and removal follows it: only a record of
// what the registration under these names writes, in the record's own
// scope, once each, is followed.
TEST(RegistrationRecord, IsFollowedOnlyWhenItNamesTheRegistrationsOwnEntries)
{
    const TRegistrationNames names;
    const std::string tel = "Software\\Classes\\tel";
    // A record with everything the registration may write under these names. It has to be accepted
    // as it stands, so that the cases further down start from a good one.
    std::vector<TRecordEntry> whole;
    for (const TRegValue& v : ProgIdValues(names, "Software\\Classes\\", "C:\\x\\tamblo.exe"))
        whole.push_back(Value(v.Key, v.Name, v.Data));
    // The application's values may have held anything before, so a found "old" does not count
    // against them.
    for (const TRegValue& v : ApplicationValues(names)) whole.push_back(Value(v.Key, v.Name, v.Data, true, "old"));
    for (const char* scheme : LinkSchemes) {
        const std::vector<TRegValue> values = SchemeValues(scheme, "Software\\Classes\\", "C:\\x\\tamblo.exe");
        // SchemeValues gives the name, URL Protocol and the command in this order. The first two
        // must be recorded as naming values; the command is a plain value, and what was found
        // there may be the program's own command from another path.
        whole.push_back(Named(Value(values[0].Key, values[0].Name, values[0].Data)));
        whole.push_back(Named(Value(values[1].Key, values[1].Name, values[1].Data)));
        whole.push_back(Value(values[2].Key, values[2].Name, values[2].Data, true, Moved));
        // The command's key has six steps from Software down. The first two are shared with other
        // programs and may not be recorded, which leaves the scheme's key and the three below it.
        for (const std::string& k : KeyChain(values[2].Key))
            if (k != "Software" && k != "Software\\Classes") whole.push_back(Key(k));
    }
    for (const char* k : {"Software\\tamblo", "Software\\tamblo\\tamblo", "Software\\tamblo\\tamblo\\Registration",
                          "Software\\tamblo\\tamblo\\Capabilities", "Software\\RegisteredApplications"})
        whole.push_back(Key(k));
    // Entries in the classes root are allowed only when the last argument of the check is true, as
    // it is in the next call.
    whole.push_back(In('R', Value("tel\\shell\\open\\command", "", Ours)));
    whole.push_back(In('R', Key("tel")));
    // An empty answer means that no entry was refused.
    EXPECT_EQ(UntrustedEntry(whole, names, 'U', true), "");
    EXPECT_EQ(UntrustedEntry({}, names, 'U', false), "");
    // The same entries as a record for all users: the root changes to 'M' and the classes-root
    // entries are left out, since that scope may not name them.
    std::vector<TRecordEntry> machine;
    for (const TRecordEntry& e : whole)
        if (e.Root == 'U') machine.push_back(In('M', e));
    EXPECT_EQ(UntrustedEntry(machine, names, 'M', false), "");

    const struct {
        const char* What;
        TRecordEntry Entry;
        // Passed on as the last argument of the check, which says whether classes-root entries may
        // appear.
        bool AlsoClassesRoot;
    } untrusted[] = {
        {"a value of another program", Value("Software\\Victim", "Val", "x"), true},
        {"HKLM from a per-user record", In('M', Value(tel + "\\shell\\open\\command", "", Ours)), true},
        {"the classes root where the registration does not write it", In('R', Value("tel\\shell\\open\\command", "", Ours)),
         false},
        {"another value of a scheme's key", Value(tel, "EditFlags", "2"), true},
        {"a scheme's command found as another program's", Value(tel + "\\shell\\open\\command", "", Ours, true, "evil.exe %1"),
         true},
        {"a scheme's command that is none of tamblo's", Value(tel + "\\shell\\open\\command", "", "evil.exe %1"), true},
        {"a scheme's name as a plain value", Value(tel, "", "URL:tel"), true},
        {"a key of another program", Key("Software\\Victim"), true},
        {"a key every program shares", Key("Software\\Classes"), true},
        {"a scheme tamblo does not handle", Value("Software\\Classes\\mailto\\shell\\open\\command", "", Ours), true},
        {"an entry twice", whole.back(), true},
    };
    for (const auto& c : untrusted) {
        // A fresh copy for each case, so that no bad entry carries over into the next one. The bad
        // entry comes last, behind many good ones, so the check must go through the whole record.
        std::vector<TRecordEntry> record = whole;
        record.push_back(c.Entry);
        EXPECT_NE(UntrustedEntry(record, names, 'U', c.AlsoClassesRoot), "") << c.What;
    }
    // Names of another installation: its ProgID is not this one's.
    TRegistrationNames other;
    // The entries below tamblo.url now belong to no name of this installation, so the record is
    // refused as a whole.
    other.ProgId = "vendor.url";
    EXPECT_NE(UntrustedEntry(whole, other, 'U', true), "");
}

// Under Wine the per-user registration's classes-root entries and the
// all-users one's below Software\Classes are the same keys.
TEST(RegistrationRecord, NamesTheSameKeysOfTheMergedClassesRootInBothScopes)
{
    // The two entries name one key in different letters and hold different commands; neither
    // difference may keep them from being matched below.
    const TRecordEntry user = In('R', Value("tel\\shell\\open\\command", "", Ours));
    const TRecordEntry machine = In('M', Value("Software\\Classes\\TEL\\shell\\open\\command", "", Moved));
    EXPECT_EQ(MergedKeyOf(user), "tel\\shell\\open\\command");
    EXPECT_EQ(MergedKeyOf(machine), "TEL\\shell\\open\\command");
    // The result is the path below the classes root, or empty when the entry has none there. The
    // user's own branch gives empty even below Software\Classes, and so does Software\Classes
    // itself, as nothing is left after the prefix.
    EXPECT_EQ(MergedKeyOf(Value("Software\\Classes\\tel", "", "URL:tel")), "");  // the user's own classes
    EXPECT_EQ(MergedKeyOf(In('M', Key("Software\\tamblo"))), "");
    EXPECT_EQ(MergedKeyOf(In('M', Key("Software\\Classes"))), "");
    const TRecordEntry asMachine = AsOtherScope(user);
    EXPECT_EQ(asMachine.Root, 'M');
    EXPECT_EQ(asMachine.Key, "Software\\Classes\\tel\\shell\\open\\command");
    EXPECT_EQ(AsOtherScope(asMachine).Key, user.Key);
    EXPECT_EQ(AsOtherScope(asMachine).Root, 'R');

    const std::vector<TRecordEntry> machineRecord = {machine, In('M', Key("Software\\Classes\\tel\\shell")),
                                                     In('M', Value("Software\\Classes\\tel", "URL Protocol", ""))};
    // The result points into the record that was passed, so it is valid only while that vector
    // lives unchanged.
    const TRecordEntry* same = SameMergedEntry(machineRecord, user);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->Written, Moved);
    // Compared by address, to show that the key entry itself was found and not a value with a
    // similar path.
    EXPECT_EQ(SameMergedEntry(machineRecord, In('R', Key("tel\\shell"))), &machineRecord[1]);
    EXPECT_EQ(SameMergedEntry(machineRecord, In('R', Value("tel\\shell", "", "x"))), nullptr);  // a key, not a value
    EXPECT_EQ(SameMergedEntry(machineRecord, In('R', Value("tel", "", "URL:tel"))), nullptr);  // another name
    EXPECT_EQ(SameMergedEntry(machineRecord, machine), nullptr);  // the same scope
    // An entry of the user's own branch has no place in the merged view and so matches nothing.
    EXPECT_EQ(SameMergedEntry(machineRecord, Value("Software\\Classes\\tel\\shell\\open\\command", "", Ours)), nullptr);
}

TEST(RegistrationIntent, NamesTheJobThatARunWasDoing)
{
    const std::vector<TRecordEntry> entries = {Key("Software\\tamblo"), Value("k", "n", "w", true, "f")};
    // The first line names the job, and the entries follow in the same form as a record.
    const std::vector<std::string> intent = FormatIntent(TIntentJob::Register, entries);
    EXPECT_EQ(IntentJobOf(intent), TIntentJob::Register);
    // The first line is skipped because it belongs to the job and not to the record; both entries
    // must then read back.
    EXPECT_EQ(ParseRecord(std::vector<std::string>(intent.begin() + 1, intent.end())).size(), 2u);
    EXPECT_EQ(IntentJobOf(FormatIntent(TIntentJob::Unregister, {})), TIntentJob::Unregister);
    // No lines at all means that no run was under way, which is different from a line that cannot
    // be understood.
    EXPECT_EQ(IntentJobOf({}), TIntentJob::None);
    EXPECT_EQ(IntentJobOf({"anything"}), TIntentJob::Unregister);  // removal by the record undoes safely
}

#ifdef TAMBLO_SOURCE_DIR
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {
// The lines of README.md and of the pages under docs/.
std::vector<std::string> DocumentationLines()
{
    std::vector<std::filesystem::path> files = {std::filesystem::path(TAMBLO_SOURCE_DIR) / "README.md"};
    const std::filesystem::path docs = std::filesystem::path(TAMBLO_SOURCE_DIR) / "docs";
    // A directory_iterator on a missing directory throws, so docs/ is looked for first and may be
    // absent.
    if (std::filesystem::is_directory(docs))
        for (const auto& entry : std::filesystem::directory_iterator(docs))
            if (entry.path().extension() == ".md") files.push_back(entry.path());
    std::vector<std::string> lines;
    for (const auto& file : files) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
}

// Collects the texts between backquotes without the quotes themselves: "`a`, `b`" gives a and b,
// and a cell without backquotes gives an empty list.
std::vector<std::string> Quoted(const std::string& cell)
{
    std::vector<std::string> out;
    // A named object, because the iterators below keep a pointer to it while they run.
    const std::regex code("`([^`]*)`");
    for (auto m = std::sregex_iterator(cell.begin(), cell.end(), code); m != std::sregex_iterator(); ++m)
        out.push_back((*m)[1]);
    return out;
}

// Splits a table row at its bars. "| a | b | c |" gives exactly a, b and c: the first bar is cut
// off beforehand, and nothing follows the last one, so no empty cell is added. The line must not
// be empty, as substr(1) would throw.
std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    std::stringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(Trim(cell));
    return cells;
}
}  // namespace

// The documentation's table for packagers is what the registration writes,
// and its list of links names the schemes of the URL road.
TEST(Documentation, NamesTheSchemesAndValuesOfTheRegistration)
{
    const std::vector<std::string> lines = DocumentationLines();
    auto start = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind("| Key | Value | Data |", 0) == 0; });
    // Without the header there is nothing to compare, and start could not be followed.
    ASSERT_NE(start, lines.end()) << "no table of the registration's values in README.md or docs/";
    std::set<std::vector<std::string>> documented;
    std::vector<std::string> schemes;
    // Lives outside the loop because a row with an empty first cell belongs to the key of the row
    // above it.
    std::string key;
    // Two lines on from the header, past the row of dashes; the table ends at the first line that
    // does not begin with a bar.
    for (auto line = start + 2; line != lines.end() && line->rfind("|", 0) == 0; ++line) {
        const std::vector<std::string> cells = Cells(*line);
        ASSERT_GE(cells.size(), 3u) << *line;
        // at(0) throws when the cell has no text in backquotes, and googletest reports that as a
        // failure of this test.
        if (!cells[0].empty()) key = Quoted(cells[0]).at(0);
        // The default value of a registry key has no name, so it is compared as "".
        const std::vector<std::string> names = cells[1] == "(Default)" ? std::vector<std::string>{""} : Quoted(cells[1]);
        const std::string data = cells[2] == "empty" ? "" : Quoted(cells[2]).at(0);
        // The names in this row are the schemes, so it has to stand above the rows with <scheme>:
        // those are expanded with what has been collected so far.
        if (key.find("URLAssociations") != std::string::npos) schemes = names;
        const bool perScheme = key.find("<scheme>") != std::string::npos;
        // A row without the placeholder still has to run once, with an empty scheme that is never
        // put in.
        for (const std::string& scheme : perScheme ? schemes : std::vector<std::string>{""})
            for (const std::string& name : names) {
                // Copies, because key and data are needed unchanged for the next scheme and the
                // next row.
                std::string k = key, d = data;
                for (std::string* s : {&k, &d})
                    for (size_t at; (at = s->find("<scheme>")) != std::string::npos;) s->replace(at, 8, scheme);
                documented.insert({k, name, d});
            }
    }
    const TRegistrationNames names;
    const std::string exe = "C:\\path\\tamblo.exe";
    // Built with the path that the documentation uses as its example, since the data is compared
    // as whole text.
    std::vector<TRegValue> values = ProgIdValues(names, "Software\\Classes\\", exe);
    for (const TRegValue& v : ApplicationValues(names)) values.push_back(v);
    for (const char* scheme : LinkSchemes)
        for (const TRegValue& v : SchemeValues(scheme, "Software\\Classes\\", exe)) values.push_back(v);
    // Sets on both sides, so the order of the rows does not matter.
    std::set<std::vector<std::string>> written;
    for (const TRegValue& v : values) written.insert({v.Key, v.Name, v.Data});
    // Checked in both directions, so a value missing from the table and a value that is no longer
    // written each get a message of their own.
    for (const auto& row : documented) EXPECT_TRUE(written.count(row)) << "documented, not written: " << row[0] << " " << row[1] << " = " << row[2];
    for (const auto& row : written) EXPECT_TRUE(documented.count(row)) << "written, not documented: " << row[0] << " " << row[1] << " = " << row[2];

    // The table of command lines names every call prefix.
    auto calls = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.find("`tamblo.exe callto:123`") != std::string::npos; });
    ASSERT_NE(calls, lines.end()) << "no line of call links in README.md or docs/";
    std::set<std::string> linked;
    for (const std::string& q : Quoted(Cells(*calls).at(0))) {
        // "tamblo.exe " is 11 characters. "tamblo.exe callto:123" becomes "callto:123" and then,
        // cut at the colon, callto; a link written without the program name is taken as it stands.
        const std::string link = q.rfind("tamblo.exe ", 0) == 0 ? q.substr(11) : q;
        linked.insert(link.substr(0, link.find(':')));
    }
    // Equality and not inclusion: a scheme in the documentation that the list lacks fails just as
    // a missing one does.
    EXPECT_EQ(linked, std::set<std::string>(std::begin(LinkSchemes), std::end(LinkSchemes)));
}
#endif
