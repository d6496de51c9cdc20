// Registry writes that can be taken back, and the registration's write and
// removal by its record.
#include "RegistryEdit_win.h"

#include <algorithm>

#include "LinkSchemes.h"
#include "base/RegKey_win.h"
#include "base/Text.h"

HKEY RootKey(char root)
{
    return root == 'M' ? HKEY_LOCAL_MACHINE : root == 'R' ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
}

std::string RootName(char root)
{
    return root == 'M' ? "HKEY_LOCAL_MACHINE" : root == 'R' ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER";
}

namespace {
const char* const UserClasses = "Software\\Classes\\";

std::string ErrorText(LONG code)
{
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code), 0,
                   text, sizeof text, nullptr);
    return Trim(text);
}

bool Fail(TRegistryEdit& edit, char root, const std::string& key, LONG code)
{
    if (edit.Failure.empty())
        edit.Failure = "could not change " + RootName(root) + "\\" + key + ": " + ErrorText(code) +
                       (code != ERROR_ACCESS_DENIED ? ""
                        : root == 'M'           ? " (for every user: run it from a command prompt opened as administrator)"
                                                : " (the account may not change it)");
    return false;
}

bool KeyExists(char root, const std::string& key)
{
    TRegKey k;
    return k.Open(RootKey(root), key.c_str());
}

// The value's type and bytes; false when there is none.
bool ReadRaw(char root, const std::string& key, const std::string& name, DWORD& type, std::string& data)
{
    TRegKey k;
    if (!k.Open(RootKey(root), key.c_str())) return false;
    DWORD size = 0;
    if (RegQueryValueExA(k.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    data.assign(size, '\0');
    if (size && RegQueryValueExA(k.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) !=
                    ERROR_SUCCESS)
        return false;
    data.resize(size);
    return true;
}

std::string TextOf(const std::string& raw) { return raw.substr(0, raw.find('\0')); }

bool SetRaw(char root, const std::string& key, const std::string& name, DWORD type, const std::string& data, LONG& code)
{
    HKEY k = nullptr;
    code = RegOpenKeyExA(RootKey(root), key.c_str(), 0, KEY_SET_VALUE, &k);
    if (code != ERROR_SUCCESS) return false;
    code = RegSetValueExA(k, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
    RegCloseKey(k);
    return code == ERROR_SUCCESS;
}

bool DeleteRaw(char root, const std::string& key, const std::string& name, LONG& code)
{
    HKEY k = nullptr;
    code = RegOpenKeyExA(RootKey(root), key.c_str(), 0, KEY_SET_VALUE, &k);
    if (code != ERROR_SUCCESS) return false;
    code = RegDeleteValueA(k, name.c_str());
    RegCloseKey(k);
    return code == ERROR_SUCCESS;
}

bool MakeKeys(TRegistryEdit& edit, char root, const std::string& key)
{
    for (const std::string& k : KeyChain(key)) {
        if (KeyExists(root, k)) continue;
        HKEY made = nullptr;
        const LONG code =
            RegCreateKeyExA(RootKey(root), k.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &made, nullptr);
        if (code != ERROR_SUCCESS) return Fail(edit, root, k, code);
        RegCloseKey(made);
        edit.Undo.push_back({root, k, true, "", false, 0, ""});
        TRecordEntry e;
        e.Kind = TEntryKind::Key;
        e.Root = root;
        e.Key = k;
        edit.Record.push_back(e);
    }
    return true;
}

// Values and subkeys of root\key; false when it cannot be opened.
bool CountContent(char root, const std::string& key, DWORD& subKeys, DWORD& values)
{
    TRegKey k;
    if (!k.Open(RootKey(root), key.c_str())) return false;
    return RegQueryInfoKeyA(k.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
}

bool DeleteKeyIfEmpty(TRegistryEdit& edit, char root, const std::string& key)
{
    DWORD subKeys = 0, values = 0;
    if (!CountContent(root, key, subKeys, values) || subKeys || values) return true;
    const LONG code = RegDeleteKeyA(RootKey(root), key.c_str());
    if (code != ERROR_SUCCESS) return Fail(edit, root, key, code);
    edit.Undo.push_back({root, key, true, "", true, 0, ""});
    return true;
}

bool DeleteValueUndoably(TRegistryEdit& edit, char root, const std::string& key, const std::string& name)
{
    TUndoStep step{root, key, false, name, false, 0, ""};
    step.Existed = ReadRaw(root, key, name, step.Type, step.Data);
    LONG code = 0;
    if (!DeleteRaw(root, key, name, code)) return Fail(edit, root, key, code);
    edit.Undo.push_back(step);
    return true;
}

bool SetTextUndoably(TRegistryEdit& edit, char root, const std::string& key, const std::string& name,
                     const std::string& text)
{
    TUndoStep step{root, key, false, name, false, 0, ""};
    step.Existed = ReadRaw(root, key, name, step.Type, step.Data);
    LONG code = 0;
    if (!SetRaw(root, key, name, REG_SZ, std::string(text.c_str(), text.size() + 1), code))
        return Fail(edit, root, key, code);
    edit.Undo.push_back(step);
    return true;
}

void ReadTreeInto(HKEY key, const std::string& path, std::vector<TKeyContent>& out)
{
    TKeyContent content;
    content.Path = path;
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameSize = sizeof name, type = 0, dataSize = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS) break;
        std::string data(dataSize + 1, '\0');
        nameSize = sizeof name;
        DWORD size = dataSize;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) !=
            ERROR_SUCCESS)
            break;
        content.Values.push_back({name, type == REG_SZ, data.c_str()});
    }
    out.push_back(content);
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        TRegKey sub;
        const std::string subPath = path.empty() ? std::string(name) : path + "\\" + name;
        if (sub.Open(key, name))
            ReadTreeInto(sub.Get(), subPath, out);
        else
            out.push_back({subPath, {{"", false, ""}}});  // unreadable: not ours
    }
}
}  // namespace

bool WriteValue(TRegistryEdit& edit, char root, const TRegValue& value, TEntryKind kind)
{
    TRecordEntry e;
    e.Kind = kind;
    e.Root = root;
    e.Key = value.Key;
    e.Name = value.Name;
    e.Written = value.Data;
    DWORD type = 0;
    std::string raw;
    if (ReadRaw(root, value.Key, value.Name, type, raw) && type == REG_SZ) {
        e.Found = true;
        e.FoundData = TextOf(raw);
    }
    if (!MakeKeys(edit, root, value.Key)) return false;
    if (!SetTextUndoably(edit, root, value.Key, value.Name, value.Data)) return false;
    edit.Record.push_back(e);
    return true;
}

void Rollback(TRegistryEdit& edit)
{
    for (auto step = edit.Undo.rbegin(); step != edit.Undo.rend(); ++step) {
        LONG code = 0;
        if (step->IsKey && !step->Existed) {
            RegDeleteKeyA(RootKey(step->Root), step->Key.c_str());
        } else if (step->IsKey) {
            HKEY k = nullptr;
            if (RegCreateKeyExA(RootKey(step->Root), step->Key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                                nullptr) == ERROR_SUCCESS)
                RegCloseKey(k);
        } else if (step->Existed) {
            SetRaw(step->Root, step->Key, step->Name, step->Type, step->Data, code);
        } else {
            DeleteRaw(step->Root, step->Key, step->Name, code);
        }
    }
    edit.Undo.clear();
}

std::vector<TKeyContent> ReadKeyTree(char root, const std::string& key)
{
    std::vector<TKeyContent> keys;
    TRegKey k;
    if (k.Open(RootKey(root), key.c_str())) ReadTreeInto(k.Get(), "", keys);
    return keys;
}

std::string ReadDefaultText(char root, const std::string& key)
{
    DWORD type = 0;
    std::string raw;
    if (!ReadRaw(root, key, "", type, raw) || type != REG_SZ) return "";
    return TextOf(raw);
}

std::vector<TRecordEntry> ReadRecord(char root, const std::string& recordKey)
{
    DWORD type = 0;
    std::string raw;
    if (!ReadRaw(root, recordKey, "Entries", type, raw) || type != REG_MULTI_SZ) return {};
    std::vector<std::string> lines;
    for (size_t start = 0; start < raw.size();) {
        const size_t end = raw.find('\0', start);
        const std::string line = raw.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.empty()) break;
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return ParseRecord(lines);
}

bool WriteRecord(TRegistryEdit& edit, char root, const std::string& recordKey, const std::vector<TRecordEntry>& record)
{
    if (!MakeKeys(edit, root, recordKey)) return false;
    // The keys just made for the record belong to it too.
    const std::vector<TRecordEntry> all = MergeRecord(record, edit.Record);
    std::string raw;
    for (const std::string& line : FormatRecord(all)) raw += line + '\0';
    raw += '\0';
    TUndoStep step{root, recordKey, false, "Entries", false, 0, ""};
    step.Existed = ReadRaw(root, recordKey, "Entries", step.Type, step.Data);
    LONG code = 0;
    if (!SetRaw(root, recordKey, "Entries", REG_MULTI_SZ, raw, code)) return Fail(edit, root, recordKey, code);
    edit.Undo.push_back(step);
    return true;
}

bool DeleteRecord(TRegistryEdit& edit, char root, const std::string& recordKey)
{
    DWORD type = 0;
    std::string raw;
    if (!ReadRaw(root, recordKey, "Entries", type, raw)) return true;
    return DeleteValueUndoably(edit, root, recordKey, "Entries");
}

namespace {
bool ApplyFate(TRegistryEdit& edit, const TRecordEntry& e)
{
    DWORD type = 0;
    std::string raw;
    const bool exists = ReadRaw(e.Root, e.Key, e.Name, type, raw);
    switch (FateOf(e, exists, exists && type == REG_SZ, TextOf(raw))) {
    case TValueFate::Leave: return true;
    case TValueFate::Delete: return DeleteValueUndoably(edit, e.Root, e.Key, e.Name);
    case TValueFate::Restore: return SetTextUndoably(edit, e.Root, e.Key, e.Name, e.FoundData);
    }
    return true;
}

bool DeleteMadeKeys(TRegistryEdit& edit, const std::vector<TRecordEntry>& record)
{
    for (const TRecordEntry& k : KeysDeepestFirst(record))
        if (!DeleteKeyIfEmpty(edit, k.Root, k.Key)) return false;
    return true;
}

// A scheme key's name and "URL Protocol" go only when the key holds nothing
// else: a verb that another program added since needs them to stay a link
// type. Values found there before are left as they were found.
bool TakeSchemeNames(TRegistryEdit& edit, const std::vector<TRecordEntry>& record)
{
    for (const TRecordEntry& e : record) {
        if (e.Kind != TEntryKind::SchemeName) continue;
        DWORD subKeys = 0, values = 0;
        if (!CountContent(e.Root, e.Key, subKeys, values) || subKeys) continue;
        bool onlyNames = true;
        for (const TKeyContent& key : ReadKeyTree(e.Root, e.Key))
            for (const TKeyValue& v : key.Values)
                onlyNames = onlyNames && std::any_of(record.begin(), record.end(), [&](const TRecordEntry& n) {
                                return n.Kind == TEntryKind::SchemeName && n.Root == e.Root &&
                                       SameTextAscii(n.Key, e.Key) && SameTextAscii(n.Name, v.Name) && v.IsText &&
                                       v.Text == n.Written;
                            });
        if (onlyNames && !ApplyFate(edit, e)) return false;
    }
    return true;
}
}  // namespace

bool RemoveRecorded(TRegistryEdit& edit, const std::vector<TRecordEntry>& record)
{
    for (const TRecordEntry& e : record)
        if (e.Kind == TEntryKind::Value && !ApplyFate(edit, e)) return false;
    return DeleteMadeKeys(edit, record) && TakeSchemeNames(edit, record) && DeleteMadeKeys(edit, record);
}

bool RewriteMissing(TRegistryEdit& edit, const std::vector<TRecordEntry>& record)
{
    for (const TRecordEntry& e : record) {
        DWORD type = 0;
        std::string raw;
        if (e.Kind == TEntryKind::Key || ReadRaw(e.Root, e.Key, e.Name, type, raw)) continue;
        if (!MakeKeys(edit, e.Root, e.Key) || !SetTextUndoably(edit, e.Root, e.Key, e.Name, e.Written)) return false;
    }
    return true;
}

bool WriteFreeSchemes(TRegistryEdit& edit, char root, bool alsoClassesRoot, const std::string& exe,
                      const std::vector<std::string>& schemes,
                      const std::vector<std::string>& ourCommands, std::vector<std::string>& free,
                      std::vector<std::string>& taken)
{
    for (const std::string& s : schemes) {
        const char* scheme = s.c_str();
        const bool ours = HoldsOnlyOurs(scheme, ReadKeyTree(root, UserClasses + std::string(scheme)), ourCommands) &&
                          HoldsOnlyOurs(scheme, ReadKeyTree('R', scheme), ourCommands);
        (ours ? free : taken).push_back(scheme);
        if (!ours) continue;
        std::vector<std::pair<char, std::string>> places = {{root, UserClasses}};
        if (alsoClassesRoot) places.push_back({'R', ""});
        for (const auto& place : places) {
            const std::vector<TRegValue> values = SchemeValues(scheme, place.second, exe);
            for (size_t i = 0; i < values.size(); ++i)
                if (!WriteValue(edit, place.first, values[i], i < 2 ? TEntryKind::SchemeName : TEntryKind::Value))
                    return false;
        }
    }
    return true;
}

bool UnderWine() { return KeyExists('U', "Software\\Wine"); }
