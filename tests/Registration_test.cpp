// The registration's rule for a scheme's key, its values, names and layout.
#include <gtest/gtest.h>

#include "base/Text.h"
#include "driver/UrlCommands.h"
#include "registration/LinkSchemes.h"
#include "registration/Registration.h"

namespace {
// The commands as the registry holds them: the program's path in quotes, a blank, then the quoted
// placeholder. Moved has the same file name as Ours in another folder, so a rule that compared
// file names alone would wrongly take it.
const std::string Ours = "\"C:\\Program Files\\tamblo\\tamblo.exe\" \"%1\"";
const std::string Moved = "\"C:\\Old place\\tamblo.exe\" \"%1\"";
const std::string Other = "\"C:\\Other\\other.exe\" \"%1\"";

TKeyValue Text(const std::string& name, const std::string& text) { return {name, true, text}; }
// The false flag says that the value is no text, and its text stays empty. That matters for URL
// Protocol, whose right content is an empty text: a rule that looked at the text without the flag
// would accept Binary("URL Protocol").
TKeyValue Binary(const std::string& name) { return {name, false, ""}; }

// What tamblo writes into the key of tel, as a tree of keys.
std::vector<TKeyContent> OurTel(const std::string& command)
{
    // Paths are relative to the scheme's key, with "" for the key itself, and a value with an
    // empty name is the key's default value. The two middle keys hold no values but are listed,
    // because a tree names keys as well as values.
    return {{"", {Text("", "URL:tel"), Text("URL Protocol", "")}},
            {"shell", {}},
            {"shell\\open", {}},
            {"shell\\open\\command", {Text("", command)}}};
}

// Takes the tree by value, so the caller's one is unchanged. If the path is already in the tree,
// the extra values join that key; otherwise the key is appended. With(OurTel(Ours), {"shell",
// ...}) keeps four keys, while {"shell\\dial", {}} makes five. Paths are compared exactly, letter
// case included, and a value with a name that is already there is added beside it, not put in its
// place.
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

// One tree and the answer expected for it. Inside the struct, Ours is that answer, not the command
// of the same name above.
struct TRuleCase {
    const char* What;
    std::vector<TKeyContent> Keys;
    bool Ours;
};
}  // namespace

TEST(HoldsOnlyOurs, TellsThisInstallationsSchemeKeysFromAnotherProgramsOnes)
{
    // The rule asks whether anything foreign is there, not whether everything of ours is: no key,
    // an empty key and a key with only the name all count as ours. Most refused trees are the full
    // tree of ours with one thing added or changed, so a failure points at that one condition.
    const TRuleCase cases[] = {
        // Only ours.
        {"no key at all", {}, true},
        {"what the registration writes, per user", OurTel(Ours), true},
        {"the same as the merged view shows it, letters in other case",
         {{"", {Text("", "url:TEL"), Text("url protocol", "")}}, {"Shell\\Open\\Command", {Text("", Ours)}}}, true},
        {"our path in other letter case", OurTel("\"c:\\PROGRAM FILES\\tamblo\\TAMBLO.EXE\" \"%1\""), true},
        {"only the name, as another program may leave it", {{"", {Text("", "URL:tel")}}}, true},
        {"an empty key", {{"", {}}}, true},
        // Another program's.
        {"another name", {{"", {Text("", "URL:Other Phone Protocol")}}}, false},
        {"a name that is no text", {{"", {Binary("")}}}, false},
        {"URL Protocol with text", {{"", {Text("URL Protocol", "x")}}}, false},
        {"URL Protocol that is no text", {{"", {Text("", "URL:tel"), Binary("URL Protocol")}}}, false},
        {"another value in the key", With(OurTel(Ours), {"", {Text("EditFlags", "2")}}), false},
        {"a value that is no text", With(OurTel(Ours), {"", {Binary("EditFlags")}}), false},
        {"another verb", With(OurTel(Ours), {"shell\\dial\\command", {Text("", Other)}}), false},
        {"another verb, empty", With(OurTel(Ours), {"shell\\dial", {}}), false},
        {"an icon", With(OurTel(Ours), {"DefaultIcon", {Text("", "C:\\Other\\other.exe,0")}}), false},
        {"a command of another program", OurTel(Other), false},
        {"the command of another tamblo.exe (another installation, or one moved away)", OurTel(Moved), false},
        {"the same folder's other program", OurTel("\"C:\\Program Files\\tamblo\\tamblo2.exe\" \"%1\""), false},
        {"the command without its quotes", OurTel("C:\\Program Files\\tamblo\\tamblo.exe %1"), false},
        {"the command with more after it", OurTel(Ours + " /x"), false},
        {"a command that is no text", {{"shell\\open\\command", {Binary("")}}}, false},
        {"a command with a value of its own", With(OurTel(Ours), {"shell\\open\\command", {Text("DelegateExecute", "")}}),
         false},
        {"a value in shell", With(OurTel(Ours), {"shell", {Text("", "dial")}}), false},
        {"a value in shell\\open", With(OurTel(Ours), {"shell\\open", {Text("", "Call")}}), false},
        {"a key of its own", With(OurTel(Ours), {"ddeexec", {}}), false},
        {"a key below the command", With(OurTel(Ours), {"shell\\open\\command\\x", {}}), false},
    };
    // c.Ours is the expected answer; the bare Ours is the command of this installation that the
    // tree is compared with.
    for (const TRuleCase& c : cases) EXPECT_EQ(HoldsOnlyOurs("tel", c.Keys, Ours), c.Ours) << c.What;
    // The name is the scheme's own.
    EXPECT_FALSE(HoldsOnlyOurs("sip", OurTel(Ours), Ours));
}

// The schemes the registration writes are the prefixes the URL's classification takes
// as calls, the longer of two alike first ("callto2:5" calls 5, not 25).
TEST(LinkSchemes, AreTheCallPrefixesOfTheUrlCommands)
{
    const std::vector<std::string> expected{"callto2", "callto", "sip2", "sip", "tel", "phone", "kalvo", "virid"};
    // Comparing vectors checks order and number as well as names, so a scheme added to or moved in
    // LinkSchemes needs the same change in the expected list.
    EXPECT_EQ(std::vector<std::string>(std::begin(LinkSchemes), std::end(LinkSchemes)), expected);
    // Hands the text back unchanged, so the Url checked below shows only what the classification
    // itself cut off.
    const auto keep = [](const std::string& s) { return s; };
    for (const std::string& scheme : expected) {
        const TUrlCommand urlCommand = ClassifyUrl(scheme + ":5", keep);
        EXPECT_EQ(urlCommand.Kind, TCommandKind::Call) << scheme;
        EXPECT_EQ(urlCommand.Url, "5") << scheme;
    }
    // Each of these is a known scheme with one more character before the colon, so accepting a
    // scheme without looking at what follows it would take them for calls.
    for (const char* other : {"callto3:5", "sips:5", "tel2:5", "phones:5"})
        EXPECT_EQ(ClassifyUrl(other, keep).Kind, TCommandKind::None) << other;
}

TEST(RegistrationNames, ComeFromTheSettingsFileWithDefaults)
{
    // An empty settings text has no section and no keys, so every name must come from the
    // defaults.
    const TRegistrationNames none = ReadRegistrationNames("", SameTextAscii);
    EXPECT_EQ(none.AppName, "tamblo");
    EXPECT_EQ(none.Description, "Hands call links to the phone program");
    EXPECT_EQ(none.ProgId, "tamblo.url");
    EXPECT_EQ(none.AppKey, "tamblo\\tamblo");
    const TRegistrationNames vendor = ReadRegistrationNames(
        "[COMMON]\r\nExeName=Pellim.exe\r\nAppName=no\r\n[registration]\r\nAppName=Pellim\r\n"
        "Description=Calls with Pellim\r\nProgId=Pellim.call\r\nAppKey=Pellim Ltd\\Pellim\r\n",
        SameTextAscii);
    // The text also has AppName=no under [COMMON]; only the key in the registration section
    // counts. That section is written in small letters here, so its name is matched without regard
    // to case.
    EXPECT_EQ(vendor.AppName, "Pellim");
    EXPECT_EQ(vendor.Description, "Calls with Pellim");
    EXPECT_EQ(vendor.ProgId, "Pellim.call");
    EXPECT_EQ(vendor.AppKey, "Pellim Ltd\\Pellim");
    // A value of blanks only counts as not given and leaves the default in place.
    EXPECT_EQ(ReadRegistrationNames("[REGISTRATION]\nAppName=  \n", SameTextAscii).AppName, "tamblo");
    EXPECT_EQ(none.Company, "tamblo developers");
    EXPECT_EQ(none.Schemes, AllLinkSchemes());
    // The link types claimed: known ones only, in the list's order, by
    // blanks or commas; none named or none known, all of them.
    const struct {
        // "tel, CALLTO" gives callto before tel, spelled as in the list, whatever order and letter
        // case the line uses. "bogus" is dropped because known names stand beside it; "tele call"
        // has no known name at all, since "tele" is not shortened to "tel", and so falls back to
        // all schemes.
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
    // A letter past ASCII as the package writes it for any code page.
    const TRegistrationNames coded = ReadRegistrationNames(
        "[REGISTRATION]\r\nAppName=Gr&#252;&#223;e Phone\r\nAppKey=M&#252;ller S&#246;hne GmbH\\Gr&#252;&#223;e\r\n"
        "Description=R&D &#x41; &#65; &#55296; &#1114112; &#128222;&\r\n",
        SameTextAscii);
    // Number 252 is U+00FC, in UTF-8 the bytes C3 BC, and 223 is U+00DF, C3 9F. The literal is
    // split before the "e" because a hex escape would otherwise take that letter as one more
    // digit.
    EXPECT_EQ(coded.AppName, "Gr\xc3\xbc\xc3\x9f" "e Phone");
    EXPECT_EQ(coded.AppKey, "M\xc3\xbcller S\xc3\xb6hne GmbH\\Gr\xc3\xbc\xc3\x9f" "e");
    // Only decimal codes of characters past ASCII are decoded: 128222 is U+1F4DE and becomes four
    // bytes. Left as written are the hexadecimal form, 65 as plain ASCII, 55296 (D800, a
    // surrogate), 1114112 (110000 hex, one past the last code point) and an ampersand that starts
    // no code.
    EXPECT_EQ(coded.Description, "R&D &#x41; &#65; &#55296; &#1114112; \xf0\x9f\x93\x9e&");
    TRegistrationNames two;
    two.Schemes = {"callto", "tel"};
    // Two fixed values, one for each claimed scheme and one entry among the registered
    // applications. With all eight schemes the same sum gives the 11 checked further down.
    EXPECT_EQ(ApplicationValues(two).size(), 2u + 2u + 1u);

    EXPECT_EQ(CheckRegistrationNames(none), "");
    EXPECT_EQ(CheckRegistrationNames(vendor), "");
    // AppKey may be a path of several keys, as in "tamblo\\tamblo", but a backslash at either end
    // or two in a row would leave a key without a name. The check returns a message, and an empty
    // string means that the names are accepted.
    for (const char* key : {"\\x", "x\\", "a\\\\b"}) {
        TRegistrationNames bad;
        bad.AppKey = key;
        EXPECT_NE(CheckRegistrationNames(bad), "") << key;
    }
    TRegistrationNames bad;
    // Unlike AppKey, ProgId names a single key below Software\Classes, so no backslash may split
    // it.
    bad.ProgId = "a\\b";
    EXPECT_NE(CheckRegistrationNames(bad), "");
}

TEST(RegistrationValues, AreTheTableOfTheDocumentation)
{
    const TRegistrationNames names;
    // The ampersand, blank and brackets must come through unchanged into the command and the
    // icon's path.
    const std::string exe = "C:\\R&D (x86)\\tamblo.exe";
    const std::vector<TRegValue> progId = ProgIdValues(names, exe);
    // Stops the test on a wrong count, because the indexes below would otherwise read past the
    // end.
    ASSERT_EQ(progId.size(), 8u);
    EXPECT_EQ(progId[0].Key, "Software\\Classes\\tamblo.url");
    EXPECT_EQ(progId[0].Data, "tamblo call link");
    EXPECT_EQ(progId[2].Data, exe + ",0");
    EXPECT_EQ(progId[3].Key, "Software\\Classes\\tamblo.url\\shell\\open\\command");
    EXPECT_EQ(progId[3].Data, "\"C:\\R&D (x86)\\tamblo.exe\" \"%1\"");
    EXPECT_EQ(progId[4].Key, "Software\\Classes\\tamblo.url\\Application");
    EXPECT_EQ(progId[5].Name, "ApplicationCompany");
    EXPECT_EQ(progId[5].Data, "tamblo developers");
    const std::vector<TRegValue> app = ApplicationValues(names);
    EXPECT_EQ(app.size(), 2u + 8u + 1u);
    // The entry for the registered applications is the last one: its name is the application's
    // name and its data the path of the Capabilities key.
    EXPECT_EQ(app.back().Key, "Software\\RegisteredApplications");
    EXPECT_EQ(app.back().Name, "tamblo");
    EXPECT_EQ(app.back().Data, "Software\\tamblo\\tamblo\\Capabilities");
    const std::vector<TRegValue> tel = SchemeValues("tel", exe);
    ASSERT_EQ(tel.size(), 3u);
    // The order is part of the check: the command's value stands before those of the scheme's own
    // key.
    EXPECT_EQ(tel[0].Key, "Software\\Classes\\tel\\shell\\open\\command");
    EXPECT_EQ(tel[0].Data, "\"C:\\R&D (x86)\\tamblo.exe\" \"%1\"");
    EXPECT_EQ(tel[1].Key, "Software\\Classes\\tel");
    EXPECT_EQ(tel[1].Data, "URL:tel");
    EXPECT_EQ(tel[2].Name, "URL Protocol");
    // Parents come before their children and the full path comes last.
    EXPECT_EQ(KeyChain("a\\b\\c"), (std::vector<std::string>{"a", "a\\b", "a\\b\\c"}));

    EXPECT_EQ(CheckCommandPath(exe), "");
    EXPECT_EQ(CheckCommandPath("C:\\x !PATH! ^ y\\tamblo.exe"), "");
    // A percent sign marks placeholders in a command, as in %1, so a path that holds one is
    // refused; the exclamation marks and the caret above pass.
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
    // The limit is met from both sides: 3 for the drive, 245 letters and 11 for the file name make
    // 259, one letter more makes 260. 245 Han characters also make 259, though they take 749
    // bytes. 122 emoji count 244, so the extra "a" brings that path to exactly 259, while 123
    // emoji make 260.
    const struct {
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
        // A refusal must also be for the length, not for some other reason.
        if (!c.Taken) EXPECT_NE(why.find("longer than 259 characters"), std::string::npos) << why;
    }
}

// The program a command opens, for passing a scheme on: only a command of
// the form the registrations write names one.
TEST(RegistryLayout, ReadsTheProgramOfACommandOfItsOwnForm)
{
    // An empty Program means that the command names none. An unquoted path, anything after the
    // placeholder, a quote inside the path and an empty path all lead there.
    const struct {
        const char* Command;
        const char* Program;
    } cases[] = {
        {"\"C:\\Program Files\\tamblo\\tamblo.exe\" \"%1\"", "C:\\Program Files\\tamblo\\tamblo.exe"},
        {"\"C:\\Caf\xc3\xa9\\tamblo.exe\" \"%1\"", "C:\\Caf\xc3\xa9\\tamblo.exe"},
        {"C:\\tamblo\\tamblo.exe %1", ""},
        {"\"C:\\tamblo\\tamblo.exe\" \"%1\" /x", ""},
        {"\"C:\\a\"b\\tamblo.exe\" \"%1\"", ""},
        {"\"\" \"%1\"", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramOfCommand(c.Command), c.Program) << c.Command;
    // The scheme is the key right below Software\Classes; deeper keys do not change it, and the
    // letter case of the path does not matter. The same name elsewhere, as below Software\tamblo,
    // is no scheme.
    EXPECT_EQ(SchemeOfKey("Software\\Classes\\tel\\shell\\open"), "tel");
    EXPECT_EQ(SchemeOfKey("software\\classes\\sip"), "sip");
    EXPECT_EQ(SchemeOfKey("Software\\tamblo\\tel"), "");
    // Only these keys themselves are shared, in any letter case; a key below them is not, as the
    // next loop shows.
    for (const char* shared : {"Software", "SOFTWARE\\Classes", "Software\\RegisteredApplications"})
        EXPECT_TRUE(IsSharedKey(shared)) << shared;
    for (const char* own : {"Software\\tamblo", "Software\\Classes\\tel", "Software\\RegisteredApplications\\x"})
        EXPECT_FALSE(IsSharedKey(own)) << own;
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
    // README.md comes first, so its table wins if a page under docs/ has one too. A file that
    // can't be opened adds no lines, and the checks for the tables then report what is missing.
    std::vector<std::filesystem::path> files = {std::filesystem::path(TAMBLO_SOURCE_DIR) / "README.md"};
    const std::filesystem::path docs = std::filesystem::path(TAMBLO_SOURCE_DIR) / "docs";
    // Going through a folder that does not exist would throw, so docs/ is optional. Its subfolders
    // are not entered.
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

std::vector<std::string> Quoted(const std::string& cell)
{
    std::vector<std::string> out;
    // Takes what stands between two backquotes and drops the rest of the cell, so a cell can list
    // several names with any words between them.
    const std::regex code("`([^`]*)`");
    for (auto m = std::sregex_iterator(cell.begin(), cell.end(), code); m != std::sregex_iterator(); ++m)
        out.push_back((*m)[1]);
    return out;
}

std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    // Dropping the first bar avoids an empty cell at the front, so the line must not be empty. An
    // empty cell between two bars is kept, which the table below relies on for rows that continue
    // a key.
    std::stringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(Trim(cell));
    return cells;
}
}  // namespace

// The documentation's table for packagers is what the registration writes,
// and its list of links names the schemes of the URL's classification.
TEST(Documentation, NamesTheSchemesAndValuesOfTheRegistration)
{
    const std::vector<std::string> lines = DocumentationLines();
    auto start = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind("| Key | Value | Data |", 0) == 0; });
    ASSERT_NE(start, lines.end()) << "no table of the registration's values in README.md or docs/";
    std::set<std::vector<std::string>> documented;
    std::vector<std::string> schemes;
    std::string key;
    // Skips the heading and the ruler below it, and ends at the first line that does not begin
    // with a bar.
    for (auto line = start + 2; line != lines.end() && line->rfind("|", 0) == 0; ++line) {
        const std::vector<std::string> cells = Cells(*line);
        ASSERT_GE(cells.size(), 3u) << *line;
        // An empty first cell means the key of the row above. A key without backquotes makes at(0)
        // throw, which fails the test.
        if (!cells[0].empty()) key = Quoted(cells[0]).at(0);
        const std::vector<std::string> names = cells[1] == "(Default)" ? std::vector<std::string>{""} : Quoted(cells[1]);
        const std::string data = cells[2] == "empty" ? "" : Quoted(cells[2]).at(0);
        // The row of URLAssociations supplies the schemes for the rows with <scheme>, so it must
        // stand above them in the table; otherwise those rows would expand to nothing and show up
        // as not documented.
        if (key.find("URLAssociations") != std::string::npos) schemes = names;
        const bool perScheme = key.find("<scheme>") != std::string::npos;
        // A row without the placeholder still needs one pass, hence the list with a single empty
        // scheme.
        for (const std::string& scheme : perScheme ? schemes : std::vector<std::string>{""})
            for (const std::string& name : names) {
                std::string k = key, d = data;
                // Fills in the scheme in the key and in the data, wherever it occurs; 8 is the
                // length of "<scheme>". For tel, "URL:<scheme>" becomes "URL:tel".
                for (std::string* s : {&k, &d})
                    for (size_t at; (at = s->find("<scheme>")) != std::string::npos;) s->replace(at, 8, scheme);
                documented.insert({k, name, d});
            }
    }
    const TRegistrationNames names;
    // Rows are compared exactly, so the documentation's data has to use this very path for the
    // program.
    const std::string exe = "C:\\path\\tamblo.exe";
    std::vector<TRegValue> values = ProgIdValues(names, exe);
    for (const TRegValue& v : ApplicationValues(names)) values.push_back(v);
    for (const char* scheme : LinkSchemes)
        for (const TRegValue& v : SchemeValues(scheme, exe)) values.push_back(v);
    std::set<std::vector<std::string>> written;
    for (const TRegValue& v : values) written.insert({v.Key, v.Name, v.Data});
    // Both directions are needed: this one finds rows that nothing writes, the next one finds
    // values that the table leaves out. As sets, neither side depends on order.
    for (const auto& row : documented) EXPECT_TRUE(written.count(row)) << "documented, not written: " << row[0] << " " << row[1] << " = " << row[2];
    for (const auto& row : written) EXPECT_TRUE(documented.count(row)) << "written, not documented: " << row[0] << " " << row[1] << " = " << row[2];

    // The table of command lines names every call prefix.
    auto calls = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.find("`tamblo.exe callto:123`") != std::string::npos; });
    ASSERT_NE(calls, lines.end()) << "no line of call links in README.md or docs/";
    std::set<std::string> linked;
    for (const std::string& q : Quoted(Cells(*calls).at(0))) {
        // Removes the 11 characters of the program name and its blank, then cuts at the colon:
        // "tamblo.exe callto:123" leaves "callto". Text without a colon stays whole and makes the
        // comparison below fail, unless it is itself a scheme's name.
        const std::string link = q.rfind("tamblo.exe ", 0) == 0 ? q.substr(11) : q;
        linked.insert(link.substr(0, link.find(':')));
    }
    // A missing link type fails here as much as an extra one; the order in the cell does not
    // matter.
    EXPECT_EQ(linked, std::set<std::string>(std::begin(LinkSchemes), std::end(LinkSchemes)));
}
#endif
