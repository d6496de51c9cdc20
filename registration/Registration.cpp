// The registration's values, the rule for a scheme's key and the record.
#include "Registration.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "LinkSchemes.h"
#include "base/IniFile.h"
#include "base/Text.h"

std::vector<std::string> AllLinkSchemes() { return {std::begin(LinkSchemes), std::end(LinkSchemes)}; }

TRegistrationNames ReadRegistrationNames(const std::string& iniText, TSameText same)
{
    TRegistrationNames names;
    std::string claimed = " " + IniReadString(iniText, "REGISTRATION", "Schemes", "", same) + " ";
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
    if (!schemes.empty()) names.Schemes = schemes;
    const std::pair<const char*, std::string*> fields[] = {
        {"AppName", &names.AppName}, {"Description", &names.Description}, {"ProgId", &names.ProgId},
        {"AppKey", &names.AppKey}, {"Company", &names.Company}};
    for (const auto& field : fields) {
        const std::string value = Trim(IniReadString(iniText, "REGISTRATION", field.first, "", same));
        if (!value.empty()) *field.second = value;
    }
    return names;
}

std::string RootName(char root)
{
    return root == 'M' ? "HKEY_LOCAL_MACHINE" : root == 'R' ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER";
}

std::string RegistrationRecordKey(const TRegistrationNames& names)
{
    return "Software\\" + names.AppKey + "\\Registration";
}

std::string PackageRecordKey(const TRegistrationNames& names) { return "Software\\" + names.AppKey + "\\PackageSchemes"; }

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

std::vector<TRegValue> ProgIdValues(const TRegistrationNames& names, const std::string& classes, const std::string& exe)
{
    const std::string key = classes + names.ProgId;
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
    const std::string caps = "Software\\" + names.AppKey + "\\Capabilities";
    std::vector<TRegValue> values = {{caps, "ApplicationName", names.AppName},
                                     {caps, "ApplicationDescription", names.Description}};
    for (const std::string& scheme : names.Schemes)
        values.push_back({caps + "\\URLAssociations", scheme, names.ProgId});
    values.push_back({"Software\\RegisteredApplications", names.AppName, caps});
    return values;
}

std::vector<TRegValue> SchemeValues(const std::string& scheme, const std::string& classes, const std::string& exe)
{
    const std::string key = classes + scheme;
    return {{key, "", "URL:" + scheme}, {key, "URL Protocol", ""}, {key + "\\shell\\open\\command", "", CommandOf(exe)}};
}

std::vector<std::string> KeyChain(const std::string& key)
{
    std::vector<std::string> chain;
    for (size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1))
        chain.push_back(key.substr(0, at));
    if (!key.empty()) chain.push_back(key);
    return chain;
}

namespace {
bool IsOurValue(const std::string& scheme, const std::string& path, const TKeyValue& v,
                const std::vector<std::string>& ourCommands)
{
    if (!v.IsText) return false;
    if (path.empty()) {
        if (v.Name.empty()) return SameTextAscii(v.Text, "URL:" + scheme);
        return SameTextAscii(v.Name, "URL Protocol") && v.Text.empty();
    }
    if (SameTextAscii(path, "shell\\open\\command") && v.Name.empty())
        return std::find(ourCommands.begin(), ourCommands.end(), v.Text) != ourCommands.end();
    return false;
}
}  // namespace

bool HoldsOnlyOurs(const std::string& scheme, const std::vector<TKeyContent>& keys,
                   const std::vector<std::string>& ourCommands)
{
    static const char* const OurKeys[] = {"", "shell", "shell\\open", "shell\\open\\command"};
    for (const TKeyContent& key : keys) {
        if (std::none_of(std::begin(OurKeys), std::end(OurKeys),
                         [&](const char* k) { return SameTextAscii(key.Path, k); }))
            return false;
        for (const TKeyValue& v : key.Values)
            if (!IsOurValue(scheme, key.Path, v, ourCommands)) return false;
    }
    return true;
}

TRecordEntry WithFoundText(TRecordEntry e, const std::string& data)
{
    e.Found = true;
    e.FoundType = TextType;
    e.FoundData = data + '\0';
    return e;
}

bool FoundWhatIsWritten(const TRecordEntry& e)
{
    return e.Found && e.FoundType == TextType && e.FoundData == e.Written + '\0';
}

namespace {
const char HexDigits[] = "0123456789abcdef";

std::string Hex(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) out += std::string{HexDigits[c >> 4], HexDigits[c & 15]};
    return out;
}

bool FromHex(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const char* hi = std::strchr(HexDigits, hex[i]);
        const char* lo = std::strchr(HexDigits, hex[i + 1]);
        if (!hex[i] || !hex[i + 1] || !hi || !lo) return false;
        bytes += static_cast<char>((hi - HexDigits) * 16 + (lo - HexDigits));
    }
    return true;
}

// A found value that a line holds as it stands: text with its one end and
// no tab; anything else goes as its type and bytes in hex.
bool PlainText(const TRecordEntry& e)
{
    const std::string& d = e.FoundData;
    return e.FoundType == TextType && !d.empty() && d.find('\0') == d.size() - 1 && d.find('\t') == std::string::npos;
}
}  // namespace

// One line per entry, fields separated by tabs, which no key, value name or
// path holds: kind, root, key, name, written, found, found data. Found is 0
// (nothing there), 1 (text, as it stands) or x<type> (the bytes in hex).
std::vector<std::string> FormatRecord(const std::vector<TRecordEntry>& record)
{
    std::vector<std::string> lines;
    for (const TRecordEntry& e : record) {
        std::string line = std::string(1, static_cast<char>(e.Kind)) + '\t' + e.Root + '\t' + e.Key;
        if (e.Kind != TEntryKind::Key) {
            line += '\t' + e.Name + '\t' + e.Written + '\t';
            if (!e.Found)
                line += "0\t";
            else if (PlainText(e))
                line += "1\t" + e.FoundData.substr(0, e.FoundData.size() - 1);
            else
                line += "x" + std::to_string(e.FoundType) + '\t' + Hex(e.FoundData);
        }
        lines.push_back(line);
    }
    return lines;
}

namespace {
bool ParseFound(const std::string& flag, const std::string& data, TRecordEntry& e)
{
    if (flag == "0") return data.empty();
    if (flag == "1") {
        e = WithFoundText(e, data);
        return true;
    }
    if (flag.size() < 2 || flag.size() > 11 || flag[0] != 'x' ||
        flag.find_first_not_of("0123456789", 1) != std::string::npos)
        return false;
    unsigned long long type = 0;
    for (size_t i = 1; i < flag.size(); ++i) type = type * 10 + static_cast<unsigned>(flag[i] - '0');
    if (type > 0xFFFFFFFFull || !FromHex(data, e.FoundData)) return false;
    e.Found = true;
    e.FoundType = static_cast<uint32_t>(type);
    return true;
}
}  // namespace

std::vector<TRecordEntry> ParseRecord(const std::vector<std::string>& lines, size_t* rejected)
{
    std::vector<TRecordEntry> record;
    if (rejected) *rejected = 0;
    for (const std::string& line : lines) {
        std::vector<std::string> f;
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        TRecordEntry e;
        bool ok = f.size() >= 3 && f[0].size() == 1 && f[1].size() == 1 && !f[2].empty() &&
                  (f[1] == "U" || f[1] == "M" || f[1] == "R");
        if (ok) {
            e.Kind = static_cast<TEntryKind>(f[0][0]);
            e.Root = f[1][0];
            e.Key = f[2];
            if (e.Kind == TEntryKind::Key) {
                ok = f.size() == 3;
            } else if (e.Kind == TEntryKind::Value || e.Kind == TEntryKind::SchemeName) {
                ok = f.size() == 7 && ParseFound(f[5], f[6], e);
                e.Name = ok ? f[3] : "";
                e.Written = ok ? f[4] : "";
            } else {
                ok = false;
            }
        }
        if (ok)
            record.push_back(e);
        else if (rejected)
            ++*rejected;
    }
    return record;
}

namespace {
bool IsCommand(const std::string& text)
{
    const std::string tail = "\" \"%1\"";
    return text.size() > tail.size() + 1 && text[0] == '"' && text.compare(text.size() - tail.size(), tail.size(), tail) == 0 &&
           text.find('"', 1) == text.size() - tail.size();
}

struct TAllowed {
    TEntryKind Kind;
    char Root;
    std::string Key;
    std::string Name;
};
}  // namespace

std::string UntrustedEntry(const std::vector<TRecordEntry>& record, const TRegistrationNames& names, char root,
                           bool alsoClassesRoot)
{
    // Every entry that a registration under these names may have made: the
    // exe's path in them is any.
    std::vector<TAllowed> allowed;
    auto allow = [&](char r, const std::vector<TRegValue>& values, size_t nameCount) {
        for (size_t i = 0; i < values.size(); ++i) {
            allowed.push_back({i < nameCount ? TEntryKind::SchemeName : TEntryKind::Value, r, values[i].Key, values[i].Name});
            for (const std::string& k : KeyChain(values[i].Key))
                if (r == 'R' || (k != "Software" && k != "Software\\Classes"))
                    allowed.push_back({TEntryKind::Key, r, k, ""});
        }
    };
    std::vector<std::pair<char, std::string>> places = {{root, "Software\\Classes\\"}};
    if (alsoClassesRoot) places.push_back({'R', ""});
    for (const auto& place : places) {
        allow(place.first, ProgIdValues(names, place.second, "x"), 0);
        for (const char* scheme : LinkSchemes) allow(place.first, SchemeValues(scheme, place.second, "x"), 2);
    }
    allow(root, ApplicationValues(names), 0);
    for (const std::string& k : KeyChain(RegistrationRecordKey(names)))
        if (k != "Software") allowed.push_back({TEntryKind::Key, root, k, ""});
    for (const std::string& k : KeyChain(PackageRecordKey(names)))
        if (k != "Software") allowed.push_back({TEntryKind::Key, root, k, ""});
    // Its place among the registrants of the scope.
    allowed.push_back({TEntryKind::Value, root, RegistrantsKey, RegistrationRecordKey(names)});
    for (const std::string& k : KeyChain(RegistrantsKey))
        if (k != "Software") allowed.push_back({TEntryKind::Key, root, k, ""});

    for (size_t i = 0; i < record.size(); ++i) {
        const TRecordEntry& e = record[i];
        const std::string what = RootName(e.Root) + "\\" + e.Key + (e.Kind == TEntryKind::Key ? "" : " " + e.Name);
        const bool known = std::any_of(allowed.begin(), allowed.end(), [&](const TAllowed& a) {
            return a.Kind == e.Kind && a.Root == e.Root && SameTextAscii(a.Key, e.Key) && SameTextAscii(a.Name, e.Name);
        });
        if (!known) return what + " is none of the registration's";
        for (size_t j = 0; j < i; ++j)
            if (SameEntry(record[j], e) && record[j].Kind == e.Kind) return what + " stands twice";
        // A scheme's command is tamblo's; what it found there was one too
        // (else the scheme was another program's and never written).
        const std::string tail = "\\shell\\open\\command";
        const bool schemeCommand = e.Kind == TEntryKind::Value && e.Key.size() > tail.size() &&
                                   SameTextAscii(e.Key.substr(e.Key.size() - tail.size()), tail) &&
                                   !SameTextAscii(e.Key, (e.Root == 'R' ? "" : "Software\\Classes\\") + names.ProgId + tail);
        if (schemeCommand && (!IsCommand(e.Written) ||
                              (e.Found && (e.FoundType != TextType || !IsCommand(e.FoundData.substr(0, e.FoundData.find('\0')))))))
            return what + " holds no command of tamblo's";
    }
    return "";
}

bool SameEntry(const TRecordEntry& a, const TRecordEntry& b)
{
    const bool aKey = a.Kind == TEntryKind::Key, bKey = b.Kind == TEntryKind::Key;
    return aKey == bKey && a.Root == b.Root && SameTextAscii(a.Key, b.Key) && (aKey || SameTextAscii(a.Name, b.Name));
}

std::vector<TRecordEntry> MergeRecord(const std::vector<TRecordEntry>& earlier, const std::vector<TRecordEntry>& fresh)
{
    std::vector<TRecordEntry> merged = earlier;
    for (const TRecordEntry& e : fresh) {
        auto old = std::find_if(merged.begin(), merged.end(), [&](const TRecordEntry& m) { return SameEntry(m, e); });
        if (old == merged.end()) {
            merged.push_back(e);
        } else if (e.Kind != TEntryKind::Key) {
            old->Written = e.Written;
        }
    }
    return merged;
}

std::vector<std::string> RecordedCommands(const std::vector<TRecordEntry>& record)
{
    const std::string tail = "\\shell\\open\\command";
    std::vector<std::string> commands;
    for (const TRecordEntry& e : record)
        if (e.Kind == TEntryKind::Value && e.Name.empty() && e.Key.size() > tail.size() &&
            SameTextAscii(e.Key.substr(e.Key.size() - tail.size()), tail))
            commands.push_back(e.Written);
    return commands;
}

std::string MergedKeyOf(const TRecordEntry& e)
{
    const std::string classes = "Software\\Classes\\";
    if (e.Root == 'R') return e.Key;
    if (e.Root == 'M' && e.Key.size() > classes.size() && SameTextAscii(e.Key.substr(0, classes.size()), classes))
        return e.Key.substr(classes.size());
    return "";
}

TRecordEntry AsOtherScope(TRecordEntry e)
{
    const std::string merged = MergedKeyOf(e);
    e.Key = e.Root == 'R' ? "Software\\Classes\\" + merged : merged;
    e.Root = e.Root == 'R' ? 'M' : 'R';
    return e;
}

const TRecordEntry* SameMergedEntry(const std::vector<TRecordEntry>& other, const TRecordEntry& e)
{
    const std::string merged = MergedKeyOf(e);
    if (merged.empty()) return nullptr;
    for (const TRecordEntry& o : other)
        if (o.Root != e.Root && SameTextAscii(MergedKeyOf(o), merged) && (o.Kind == TEntryKind::Key) == (e.Kind == TEntryKind::Key) &&
            (o.Kind == TEntryKind::Key || SameTextAscii(o.Name, e.Name)))
            return &o;
    return nullptr;
}

TValueFate FateOf(const TRecordEntry& entry, bool exists, bool isText, const std::string& now)
{
    if (!exists || !isText || now != entry.Written) return TValueFate::Leave;  // another program's since
    if (!entry.Found) return TValueFate::Delete;
    return FoundWhatIsWritten(entry) ? TValueFate::Leave : TValueFate::Restore;
}

std::vector<TRecordEntry> KeysDeepestFirst(const std::vector<TRecordEntry>& record)
{
    // One pass per depth, keys of one depth in record order: a sort of a
    // handful of keys, without the merge code std::stable_sort brings along.
    auto depth = [](const TRecordEntry& e) { return std::count(e.Key.begin(), e.Key.end(), '\\'); };
    std::ptrdiff_t deepest = -1;
    for (const TRecordEntry& e : record)
        if (e.Kind == TEntryKind::Key) deepest = std::max(deepest, depth(e));
    std::vector<TRecordEntry> keys;
    for (std::ptrdiff_t d = deepest; d >= 0; --d)
        for (const TRecordEntry& e : record)
            if (e.Kind == TEntryKind::Key && depth(e) == d) keys.push_back(e);
    return keys;
}

std::vector<std::string> FormatIntent(TIntentJob job, const std::vector<TRecordEntry>& entries)
{
    std::vector<std::string> lines = {job == TIntentJob::Register ? "register" : "unregister"};
    for (const std::string& line : FormatRecord(entries)) lines.push_back(line);
    return lines;
}

TIntentJob IntentJobOf(const std::vector<std::string>& lines)
{
    if (lines.empty()) return TIntentJob::None;
    if (lines[0] == "register") return TIntentJob::Register;
    // Anything else left there undoes: removal by the record is safe.
    return TIntentJob::Unregister;
}
