// The registration's values, the rule for a scheme's key and the record.
#include "Registration.h"

#include <algorithm>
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
    if (exe.find('%') == std::string::npos) return "";
    return "the path " + exe +
           " holds a percent sign, which the shell would read as a placeholder of its own in the command; "
           "move tamblo.exe to a folder without one and register it there";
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

// One line per entry, fields separated by tabs, which no key, value name or
// path holds: kind, root, key, name, written, found (1 or 0), found data.
std::vector<std::string> FormatRecord(const std::vector<TRecordEntry>& record)
{
    std::vector<std::string> lines;
    for (const TRecordEntry& e : record) {
        std::string line = std::string(1, static_cast<char>(e.Kind)) + '\t' + e.Root + '\t' + e.Key;
        if (e.Kind != TEntryKind::Key)
            line += '\t' + e.Name + '\t' + e.Written + '\t' + (e.Found ? '1' : '0') + '\t' + e.FoundData;
        lines.push_back(line);
    }
    return lines;
}

std::vector<TRecordEntry> ParseRecord(const std::vector<std::string>& lines)
{
    std::vector<TRecordEntry> record;
    for (const std::string& line : lines) {
        std::vector<std::string> f;
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (f.size() < 3 || f[0].size() != 1 || f[1].size() != 1 || f[2].empty()) continue;
        if (f[1] != "U" && f[1] != "M" && f[1] != "R") continue;
        TRecordEntry e;
        e.Kind = static_cast<TEntryKind>(f[0][0]);
        e.Root = f[1][0];
        e.Key = f[2];
        if (e.Kind == TEntryKind::Key) {
            if (f.size() != 3) continue;
        } else if (e.Kind == TEntryKind::Value || e.Kind == TEntryKind::SchemeName) {
            if (f.size() != 7 || (f[5] != "0" && f[5] != "1")) continue;
            e.Name = f[3];
            e.Written = f[4];
            e.Found = f[5] == "1";
            e.FoundData = f[6];
        } else {
            continue;
        }
        record.push_back(e);
    }
    return record;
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

TValueFate FateOf(const TRecordEntry& entry, bool exists, bool isText, const std::string& now)
{
    if (!exists || !isText || now != entry.Written) return TValueFate::Leave;  // another program's since
    if (!entry.Found) return TValueFate::Delete;
    return entry.FoundData == entry.Written ? TValueFate::Leave : TValueFate::Restore;
}

std::vector<TRecordEntry> KeysDeepestFirst(const std::vector<TRecordEntry>& record)
{
    std::vector<TRecordEntry> keys;
    for (const TRecordEntry& e : record)
        if (e.Kind == TEntryKind::Key) keys.push_back(e);
    std::stable_sort(keys.begin(), keys.end(), [](const TRecordEntry& a, const TRecordEntry& b) {
        return std::count(a.Key.begin(), a.Key.end(), '\\') > std::count(b.Key.begin(), b.Key.end(), '\\');
    });
    return keys;
}
