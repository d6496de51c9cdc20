// The registration's names, its registry layout, its values and the rule
// for a scheme's key.
#include "Registration.h"

#include <algorithm>
#include <utility>

#include "LinkSchemes.h"
#include "base/IniFile.h"
#include "base/Text.h"

// Turns the text of tamblo.ini into names and schemes, and these with a program's path into lists
// of registry values, working on strings alone: the registry itself is read and written elsewhere.
// ReadRegistrationNames gives the names, CheckRegistrationNames says whether they can be used in
// keys, and the value builders lay them out below Software. HoldsOnlyOurs goes the other way and
// judges what was found in a scheme's key against what SchemeValues puts there, so the two must
// change together. CommandOf and ProgramOfCommand are likewise a pair, one undoing the other.
std::vector<std::string> AllLinkSchemes() { return {std::begin(LinkSchemes), std::end(LinkSchemes)}; }

// Looks for each known scheme as a whole word in text, so the result has LinkSchemes' order and
// spelling, each scheme once, whatever text repeats. Unknown words are passed over.
std::vector<std::string> ClaimedSchemes(const std::string& text, TSameText same)
{
    // The added spaces let the first and last words match like the others: "tel,sip" becomes " tel
    // sip ", which holds " tel " but would not match a longer word that begins with tel.
    std::string claimed = " " + text + " ";
    std::replace(claimed.begin(), claimed.end(), ',', ' ');
    std::replace(claimed.begin(), claimed.end(), '\t', ' ');
    std::vector<std::string> schemes;
    for (const char* scheme : LinkSchemes) {
        const std::string word = " " + std::string(scheme) + " ";
        for (size_t at = 0; at + word.size() <= claimed.size(); ++at)
            if (same(claimed.substr(at, word.size()), word)) {
                schemes.push_back(scheme);
                break;
            }
    }
    // A text that names no known scheme, an empty one included, claims them all.
    return schemes.empty() ? AllLinkSchemes() : schemes;
}

// A field that is missing or blank keeps its default from TRegistrationNames. Nothing is checked
// for use in a key here; that is CheckRegistrationNames' part.
TRegistrationNames ReadRegistrationNames(const std::string& iniText, TSameText same)
{
    TRegistrationNames names;
    names.Schemes = ClaimedSchemes(IniReadString(iniText, "REGISTRATION", "Schemes", "", same), same);
    const std::pair<const char*, std::string*> fields[] = {
        {"AppName", &names.AppName}, {"Description", &names.Description}, {"ProgId", &names.ProgId},
        {"AppKey", &names.AppKey}, {"Company", &names.Company}};
    for (const auto& field : fields) {
        // Trimmed before the codes are decoded, so that a space written as a code, such as &#160;,
        // stays at either end.
        const std::string value = WithCharacterCodes(Trim(IniReadString(iniText, "REGISTRATION", field.first, "", same)));
        if (!value.empty()) *field.second = value;
    }
    return names;
}

// Replaces decimal codes such as "&#233;" with the character in UTF-8 (233 is 0xE9, giving the
// bytes C3 A9). Whatever is not a well-formed code stays as written.
std::string WithCharacterCodes(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t end = text.compare(i, 2, "&#") == 0 ? text.find(';', i) : std::string::npos;
        unsigned long code = 0;
        // One to seven digits: enough for 1114111 (0x10FFFF), and too few to overflow code.
        bool digits = end != std::string::npos && end > i + 2 && end <= i + 9;
        for (size_t d = i + 2; digits && d < end; ++d) {
            digits = text[d] >= '0' && text[d] <= '9';
            code = code * 10 + static_cast<unsigned>(text[d] - '0');
        }
        // ASCII codes stay text, so "&#92;" never turns into a backslash; surrogates and numbers
        // past 0x10FFFF are no characters. Only the "&" is copied here, and the rest follows in
        // later rounds.
        if (!digits || code < 0x80 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out += text[i];
            continue;
        }
        // The character in UTF-8.
        if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (code & 0x3F));
        // Moves to the semicolon, which the loop's own step then passes.
        i = end;
    }
    return out;
}

// Returns an empty text when the names can be used, else the reason. AppKey may hold single
// backslashes inside, as a path of several keys; it must not be empty, since front and back are
// taken of it.
std::string CheckRegistrationNames(const TRegistrationNames& names)
{
    if (names.ProgId.find('\\') != std::string::npos)
        return "the ProgId of tamblo.ini (" + names.ProgId + ") holds a backslash";
    if (names.AppName.find('\\') != std::string::npos)
        return "the AppName of tamblo.ini (" + names.AppName + ") holds a backslash";
    const std::string& k = names.AppKey;
    if (k.front() == '\\' || k.back() == '\\' || k.find("\\\\") != std::string::npos)
        return "the AppKey of tamblo.ini (" + k + ") is no key below Software\\";
    return "";
}

std::string CheckCommandPath(const std::string& exe)
{
    // Characters as the system counts them (UTF-16 units) in UTF-8 text: one
    // for each byte that begins a character, two for one past U+FFFF.
    size_t length = 0;
    for (unsigned char c : exe) length += (c & 0xC0) == 0x80 ? 0 : c >= 0xF0 ? 2 : 1;
    if (length > LongestShellPath)
        return "the path " + exe + " is longer than " + std::to_string(LongestShellPath) +
               " characters, and the shell starts no program from there; "
               "move tamblo.exe to a shorter path and register it there";
    if (exe.find('%') != std::string::npos)
        return "the path " + exe +
               " holds a percent sign, which the shell would read as a placeholder of its own in the command; "
               "move tamblo.exe to a folder without one and register it there";
    return std::string();
}

std::string CommandOf(const std::string& exe) { return "\"" + exe + "\" \"%1\""; }

// Accepts only the exact form CommandOf writes, else returns an empty text: "C:\t.exe" "%1" with
// its quotes gives C:\t.exe.
std::string ProgramOfCommand(const std::string& command)
{
    const std::string tail = "\" \"%1\"";
    // The size test refuses an empty program; the last test wants the first quote after the
    // opening one to be the tail's, so no quote lies within the path.
    if (command.size() <= tail.size() + 1 || command[0] != '"' ||
        command.compare(command.size() - tail.size(), tail.size(), tail) != 0 ||
        command.find('"', 1) != command.size() - tail.size())
        return "";
    return command.substr(1, command.size() - tail.size() - 1);
}

std::string CapabilitiesKey(const TRegistrationNames& names) { return "Software\\" + names.AppKey + "\\Capabilities"; }

// Matches these keys themselves, not the keys below them.
bool IsSharedKey(const std::string& key)
{
    return SameTextAscii(key, "Software") || SameTextAscii(key, "Software\\Classes") ||
           SameTextAscii(key, RegisteredApplicationsKey);
}

// The first name below ClassesKey: Software\Classes\tel\shell gives "tel". It may as well be a
// ProgID, since it is not looked up in LinkSchemes.
std::string SchemeOfKey(const std::string& key)
{
    const std::string classes = ClassesKey;
    if (key.size() <= classes.size() || !SameTextAscii(key.substr(0, classes.size()), classes)) return "";
    const std::string below = key.substr(classes.size());
    return below.substr(0, below.find('\\'));
}

std::vector<TRegValue> ProgIdValues(const TRegistrationNames& names, const std::string& exe)
{
    const std::string key = ClassesKey + names.ProgId;
    return {{key, "", names.AppName + " call link"},
            {key, "URL Protocol", ""},
            {key + "\\DefaultIcon", "", exe + ",0"},
            {key + "\\shell\\open\\command", "", CommandOf(exe)},
            // What the shell's "How do you want to open this?" shows.
            {key + "\\Application", "ApplicationName", names.AppName},
            {key + "\\Application", "ApplicationCompany", names.Company},
            {key + "\\Application", "ApplicationDescription", names.Description},
            {key + "\\Application", "ApplicationIcon", exe + ",0"}};
}

std::vector<TRegValue> ApplicationValues(const TRegistrationNames& names)
{
    const std::string caps = CapabilitiesKey(names);
    std::vector<TRegValue> values = {{caps, "ApplicationName", names.AppName},
                                     {caps, "ApplicationDescription", names.Description}};
    for (const std::string& scheme : names.Schemes)
        values.push_back({caps + "\\URLAssociations", scheme, names.ProgId});
    // Last in the list, after the Capabilities values that it points to.
    values.push_back({RegisteredApplicationsKey, names.AppName, caps});
    return values;
}

std::vector<TRegValue> SchemeValues(const std::string& scheme, const std::string& exe)
{
    const std::string key = ClassesKey + scheme;
    return {{key + "\\shell\\open\\command", "", CommandOf(exe)}, {key, "", "URL:" + scheme}, {key, "URL Protocol", ""}};
}

// The key with its parents, outermost first: Software\Classes\tel gives Software,
// Software\Classes, Software\Classes\tel.
std::vector<std::string> KeyChain(const std::string& key)
{
    std::vector<std::string> chain;
    for (size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1))
        chain.push_back(key.substr(0, at));
    if (!key.empty()) chain.push_back(key);
    return chain;
}

namespace {
// Whether v is one of SchemeValues' three values, with path relative to the scheme's key and empty
// for that key itself. Names and texts are compared without regard to ASCII case.
bool IsOurValue(const std::string& scheme, const std::string& path, const TKeyValue& v, const std::string& ourCommand)
{
    if (!v.IsText) return false;
    if (path.empty()) {
        if (v.Name.empty()) return SameTextAscii(v.Text, "URL:" + scheme);
        return SameTextAscii(v.Name, "URL Protocol") && v.Text.empty();
    }
    // A path names one file in any letter case.
    return SameTextAscii(path, "shell\\open\\command") && v.Name.empty() && SameTextAscii(v.Text, ourCommand);
}
}  // namespace

// Says that nothing foreign is there, not that all our values are: no keys, empty keys or a
// half-written scheme pass too.
bool HoldsOnlyOurs(const std::string& scheme, const std::vector<TKeyContent>& keys, const std::string& ourCommand)
{
    static const char* const OurKeys[] = {"", "shell", "shell\\open", "shell\\open\\command"};
    for (const TKeyContent& key : keys) {
        // A key outside the command's path, such as DefaultIcon, counts as another program's even
        // when it holds no values.
        if (std::none_of(std::begin(OurKeys), std::end(OurKeys),
                         [&](const char* k) { return SameTextAscii(key.Path, k); }))
            return false;
        for (const TKeyValue& v : key.Values)
            if (!IsOurValue(scheme, key.Path, v, ourCommand)) return false;
    }
    return true;
}
