// Registry writes that can be taken back, and the registration's write and
// removal by its record.
#include "RegistryEdit_win.h"

#include <algorithm>

#include "LinkSchemes.h"
#include "base/Bounds.h"
#include "base/FileGrace.h"
#include "base/Files.h"
#include "base/Handle_win.h"
#include "base/RegKey_win.h"
#include "base/Text.h"
#include "base/Text_win.h"
#include "tools/CommonTools.h"

HKEY RootKey(char root)
{
    return root == 'M' ? HKEY_LOCAL_MACHINE : root == 'R' ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
}

TInstallation InstallationOf(const std::string& exe)
{
    TInstallation inst;
    try {
        // The program's path comes in UTF-8, the package's in ANSI.
        const std::string ini = SettingsFileOf(exe, SingleByteCharNext);
        if (FileExists(ini, TTextCode::Mixed))
            inst.Names = ReadRegistrationNames(ReadWholeFileWithGrace(ini, BusyFileGrace, TTextCode::Mixed), SameTextAscii);
        inst.Failure = CheckRegistrationNames(inst.Names);
    } catch (const TFileError& e) {
        inst.Failure = e.what();
    }
    inst.RegistrationKey = RegistrationRecordKey(inst.Names);
    inst.PackageKey = PackageRecordKey(inst.Names);
    return inst;
}

namespace {
bool Fail(TRegistryEdit& edit, char root, const std::string& key, LONG code)
{
    if (edit.Failure.empty())
        edit.Failure = "could not change " + RootName(root) + "\\" + key + ": " + SystemErrorText(code) +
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

// Text values are read and written with the wide calls and held as Mixed
// text (ANSI, or UTF-8 where the code page cannot spell them), so a path in
// any script stays as it is; every other type stays bytes.
bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::string HeldData(DWORD type, const std::string& bytes)
{
    if (!IsTextType(type)) return bytes;
    return NarrowText(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t), TTextCode::Mixed);
}

// The value's type and data; false when there is none.
bool ReadRaw(char root, const std::string& key, const std::string& name, DWORD& type, std::string& data)
{
    TRegKey k;
    if (!k.Open(RootKey(root), key.c_str())) return false;
    const TWidePath wideName = WidePath(name);
    DWORD size = 0;
    if (RegQueryValueExW(k.Get(), wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    std::string bytes(size, '\0');
    if (size && RegQueryValueExW(k.Get(), wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]),
                                 &size) != ERROR_SUCCESS)
        return false;
    bytes.resize(size);
    data = HeldData(type, bytes);
    return true;
}

std::string TextOf(const std::string& raw) { return raw.substr(0, raw.find('\0')); }

// Whether root\key holds the text value name with exactly text.
bool HoldsText(char root, const std::string& key, const std::string& name, const std::string& text)
{
    DWORD type = 0;
    std::string raw;
    return ReadRaw(root, key, name, type, raw) && type == REG_SZ && TextOf(raw) == text;
}

bool SetRaw(char root, const std::string& key, const std::string& name, DWORD type, const std::string& data, LONG& code)
{
    TRegKey k;
    if (!k.OpenFor(RootKey(root), key.c_str(), KEY_SET_VALUE)) {
        code = ERROR_FILE_NOT_FOUND;
        return false;
    }
    const TWidePath wide = WidePath(data, TTextCode::Mixed);
    const bool text = IsTextType(type);
    const BYTE* bytes = text ? reinterpret_cast<const BYTE*>(wide.c_str()) : reinterpret_cast<const BYTE*>(data.data());
    const size_t size = text ? wide.size() * sizeof(wchar_t) : data.size();
    code = RegSetValueExW(k.Get(), WidePath(name).c_str(), 0, type, bytes, static_cast<DWORD>(size));
    return code == ERROR_SUCCESS;
}

bool DeleteRaw(char root, const std::string& key, const std::string& name, LONG& code)
{
    TRegKey k;
    if (!k.OpenFor(RootKey(root), key.c_str(), KEY_SET_VALUE)) {
        code = ERROR_FILE_NOT_FOUND;
        return false;
    }
    code = RegDeleteValueA(k.Get(), name.c_str());
    return code == ERROR_SUCCESS;
}

// Keys that every program shares: made when missing, never recorded, never
// removed.
bool SharedKey(char root, const std::string& key)
{
    return root != 'R' && (SameTextAscii(key, "Software") || SameTextAscii(key, "Software\\Classes"));
}

bool MakeKeys(TRegistryEdit& edit, char root, const std::string& key)
{
    for (const std::string& k : KeyChain(key)) {
        if (KeyExists(root, k)) continue;
        TRegKey made;
        const LONG code = made.Create(RootKey(root), k.c_str());
        if (code != ERROR_SUCCESS) return Fail(edit, root, k, code);
        edit.Undo.push_back({root, k, true, "", false, 0, ""});
        if (SharedKey(root, k)) continue;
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
    if (!step.Existed) return true;
    LONG code = 0;
    if (!DeleteRaw(root, key, name, code)) return Fail(edit, root, key, code);
    edit.Undo.push_back(step);
    return true;
}

bool SetUndoably(TRegistryEdit& edit, char root, const std::string& key, const std::string& name, DWORD type,
                 const std::string& data)
{
    TUndoStep step{root, key, false, name, false, 0, ""};
    step.Existed = ReadRaw(root, key, name, step.Type, step.Data);
    LONG code = 0;
    if (!SetRaw(root, key, name, type, data, code)) return Fail(edit, root, key, code);
    edit.Undo.push_back(step);
    return true;
}

bool SetTextUndoably(TRegistryEdit& edit, char root, const std::string& key, const std::string& name,
                     const std::string& text)
{
    return SetUndoably(edit, root, key, name, REG_SZ, std::string(text.c_str(), text.size() + 1));
}

// A REG_MULTI_SZ of lines.
bool SetLinesUndoably(TRegistryEdit& edit, char root, const std::string& key, const std::string& name,
                      const std::vector<std::string>& lines)
{
    std::string raw;
    for (const std::string& line : lines) raw += line + '\0';
    raw += '\0';
    return SetUndoably(edit, root, key, name, REG_MULTI_SZ, raw);
}

// A record, or an intent, is far smaller than this: one larger is no
// registration's.
const size_t RecordBytesBound = 64 * 1024;

// The lines of a REG_MULTI_SZ value; whole false when it is no such value
// within the bound.
std::vector<std::string> ReadLines(char root, const std::string& key, const std::string& name, bool& whole)
{
    DWORD type = 0;
    std::string raw;
    std::vector<std::string> lines;
    if (!ReadRaw(root, key, name, type, raw)) return lines;
    if (type != REG_MULTI_SZ || raw.size() > RecordBytesBound) {
        whole = false;
        return lines;
    }
    for (size_t start = 0; start < raw.size();) {
        const size_t end = raw.find('\0', start);
        const std::string line = raw.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.empty()) break;
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The record entry of a value about to be written, with what is there now.
TRecordEntry EntryFor(const TRegistryEdit& edit, const TPlannedValue& v)
{
    TRecordEntry e;
    e.Kind = v.Kind;
    e.Root = v.Root;
    e.Key = v.Value.Key;
    e.Name = v.Value.Name;
    e.Written = v.Value.Data;
    DWORD type = 0;
    std::string raw;
    if (ReadRaw(v.Root, v.Value.Key, v.Value.Name, type, raw)) {
        e.Found = true;
        e.FoundType = type;
        e.FoundData = raw;
    }
    const TRecordEntry* other = SameMergedEntry(edit.OtherScope, e);
    if (other && FoundWhatIsWritten(WithFoundText(*other, TextOf(raw))) && type == REG_SZ) e.Found = false;
    return e;
}

bool WritePlanned(TRegistryEdit& edit, const TPlannedValue& v)
{
    const TRecordEntry e = EntryFor(edit, v);
    if (!MakeKeys(edit, v.Root, v.Value.Key)) return false;
    if (!SetTextUndoably(edit, v.Root, v.Value.Key, v.Value.Name, v.Value.Data)) return false;
    edit.Record.push_back(e);
    return true;
}

// The entries of a registration's intent that its killed run did: a key
// that is there now, a value that holds what was to be written.
std::vector<TRecordEntry> WithStepsDone(std::vector<TRecordEntry> record, const std::vector<TRecordEntry>& planned)
{
    for (const TRecordEntry& p : planned) {
        auto known = std::find_if(record.begin(), record.end(), [&](const TRecordEntry& e) { return SameEntry(e, p); });
        if (p.Kind == TEntryKind::Key) {
            if (known == record.end() && KeyExists(p.Root, p.Key)) record.push_back(p);
            continue;
        }
        if (!HoldsText(p.Root, p.Key, p.Name, p.Written)) continue;
        if (known == record.end())
            record.push_back(p);
        else
            known->Written = p.Written;
    }
    return record;
}

// The content of one key of a tree and the names of its subkeys, read one
// at a time; a name is at most 255 characters, a value name 16,383.
TKeyContent ReadOneKey(HKEY key, const std::string& path, std::vector<std::string>& subKeys)
{
    TKeyContent content;
    content.Path = path;
    std::vector<wchar_t> name(16384);  // the longest value name, off the stack of each level
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = 16384, type = 0, dataSize = 0;
        if (RegEnumValueW(key, i, name.data(), &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS) break;
        std::string bytes(dataSize, '\0');
        nameSize = 16384;
        DWORD size = dataSize;
        if (RegEnumValueW(key, i, name.data(), &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]), &size) !=
            ERROR_SUCCESS)
            break;
        bytes.resize(size);
        // Only a text value's text is looked at.
        const std::string text = type != REG_SZ ? std::string() :
            NarrowText(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t), TTextCode::Mixed);
        content.Values.push_back({NarrowText(name.data(), nameSize, TTextCode::Ansi), type == REG_SZ, TextOf(text)});
    }
    std::vector<char> subName(256);
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = static_cast<DWORD>(subName.size());
        if (RegEnumKeyExA(key, i, subName.data(), &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subKeys.push_back(subName.data());
    }
    return content;
}

// The registration writes three levels below a scheme's key; a tree deeper
// or larger than these is another program's, whatever it holds.
const size_t TreeDepthBound = 16;
const size_t TreeKeyBound = 256;

const TKeyValue NotOurs = {"", false, ""};
}  // namespace

std::vector<TKeyContent> ReadKeyTree(char root, const std::string& key)
{
    std::vector<TKeyContent> keys;
    std::vector<std::pair<std::string, size_t>> pending = {{"", 0}};  // path below key, depth
    while (!pending.empty()) {
        const auto [path, depth] = pending.back();
        pending.pop_back();
        if (keys.size() >= TreeKeyBound || depth > TreeDepthBound) {
            keys.push_back({path, {NotOurs}});
            break;
        }
        TRegKey k;
        if (!k.Open(RootKey(root), (path.empty() ? key : key + "\\" + path).c_str())) {
            if (!path.empty()) keys.push_back({path, {NotOurs}});  // unreadable: not ours
            continue;
        }
        std::vector<std::string> subKeys;
        keys.push_back(ReadOneKey(k.Get(), path, subKeys));
        for (auto sub = subKeys.rbegin(); sub != subKeys.rend(); ++sub)
            pending.push_back({path.empty() ? *sub : path + "\\" + *sub, depth + 1});
    }
    return keys;
}

void Rollback(TRegistryEdit& edit)
{
    for (auto step = edit.Undo.rbegin(); step != edit.Undo.rend(); ++step) {
        LONG code = 0;
        if (step->IsKey && !step->Existed) {
            RegDeleteKeyA(RootKey(step->Root), step->Key.c_str());
        } else if (step->IsKey) {
            TRegKey k;
            k.Create(RootKey(step->Root), step->Key.c_str());
        } else if (step->Existed) {
            SetRaw(step->Root, step->Key, step->Name, step->Type, step->Data, code);
        } else {
            DeleteRaw(step->Root, step->Key, step->Name, code);
        }
    }
    edit.Undo.clear();
}

std::string ReadDefaultText(char root, const std::string& key)
{
    DWORD type = 0;
    std::string raw;
    if (!ReadRaw(root, key, "", type, raw) || type != REG_SZ) return "";
    return TextOf(raw);
}

TFoundRecord ReadRecord(char root, const std::string& recordKey)
{
    TFoundRecord found;
    size_t rejected = 0, rejectedPlanned = 0;
    found.Entries = ParseRecord(ReadLines(root, recordKey, "Entries", found.Whole), &rejected);
    std::vector<std::string> intent = ReadLines(root, recordKey, "Intent", found.Whole);
    const TIntentJob job = IntentJobOf(intent);
    if (!intent.empty()) intent.erase(intent.begin());
    const std::vector<TRecordEntry> planned = ParseRecord(intent, &rejectedPlanned);
    found.Whole = found.Whole && !rejected && !rejectedPlanned;
    if (job == TIntentJob::Register) found.Entries = WithStepsDone(found.Entries, planned);
    if (job == TIntentJob::Unregister) found.Entries = MergeRecord(found.Entries, planned);
    found.Mended = job != TIntentJob::None;
    return found;
}

bool WriteRecorded(TRegistryEdit& edit, char root, const std::string& recordKey,
                   const std::vector<TRecordEntry>& earlier, const std::vector<TPlannedValue>& values)
{
    // The record's keys belong to it; then everything about to be done.
    if (!MakeKeys(edit, root, recordKey)) return false;
    std::vector<TRecordEntry> planned = edit.Record;
    for (const TPlannedValue& v : values) {
        for (const std::string& k : KeyChain(v.Value.Key)) {
            if (SharedKey(v.Root, k) || KeyExists(v.Root, k)) continue;
            TRecordEntry key;
            key.Kind = TEntryKind::Key;
            key.Root = v.Root;
            key.Key = k;
            planned = MergeRecord(planned, {key});
        }
        planned.push_back(EntryFor(edit, v));
    }
    if (!SetLinesUndoably(edit, root, recordKey, "Intent",
                          FormatIntent(TIntentJob::Register, MergeRecord(earlier, planned))))
        return false;
    for (const TPlannedValue& v : values)
        if (!WritePlanned(edit, v)) return false;
    return SetLinesUndoably(edit, root, recordKey, "Entries", FormatRecord(MergeRecord(earlier, edit.Record))) &&
           DeleteValueUndoably(edit, root, recordKey, "Intent");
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
    case TValueFate::Restore: return SetUndoably(edit, e.Root, e.Key, e.Name, e.FoundType, e.FoundData);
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

bool WriteValue(TRegistryEdit& edit, char root, const TRegValue& value, TEntryKind kind)
{
    return WritePlanned(edit, {root, value, kind});
}

bool WriteRecord(TRegistryEdit& edit, char root, const std::string& recordKey, const std::vector<TRecordEntry>& record)
{
    if (!MakeKeys(edit, root, recordKey)) return false;
    // The keys just made for the record belong to it too.
    return SetLinesUndoably(edit, root, recordKey, "Entries", FormatRecord(MergeRecord(record, edit.Record)));
}

bool DeleteRecord(TRegistryEdit& edit, char root, const std::string& recordKey)
{
    return DeleteValueUndoably(edit, root, recordKey, "Entries");
}

bool RemoveRecorded(TRegistryEdit& edit, const std::vector<TRecordEntry>& record)
{
    for (const TRecordEntry& e : record)
        if (e.Kind == TEntryKind::Value && !ApplyFate(edit, e)) return false;
    return DeleteMadeKeys(edit, record) && TakeSchemeNames(edit, record) && DeleteMadeKeys(edit, record);
}

bool RemoveRecorded(TRegistryEdit& edit, char root, const std::string& recordKey,
                    const std::vector<TRecordEntry>& record)
{
    if (!MakeKeys(edit, root, recordKey)) return false;
    const std::vector<TRecordEntry> all = MergeRecord(record, edit.Record);
    if (!SetLinesUndoably(edit, root, recordKey, "Intent", FormatIntent(TIntentJob::Unregister, all))) return false;
    if (!RemoveRecorded(edit, all) || !DeleteValueUndoably(edit, root, recordKey, "Entries") ||
        !DeleteValueUndoably(edit, root, recordKey, "Intent"))
        return false;
    // The record's key and the ones above it below Software are the
    // registration's by their names, recorded or not: a run ended after it
    // took the record leaves them empty.
    const std::vector<std::string> chain = KeyChain(recordKey);
    for (auto k = chain.rbegin(); k != chain.rend(); ++k)
        if (!SharedKey(root, *k) && !DeleteKeyIfEmpty(edit, root, *k)) return false;
    return DeleteMadeKeys(edit, all);
}

bool HandOverClassKeys(TRegistryEdit& edit, const std::vector<TRecordEntry>& removed, char otherRoot,
                       const std::string& recordKey, const std::vector<TRecordEntry>& other)
{
    std::vector<TRecordEntry> theirs;
    for (const TRecordEntry& o : other)
        if (!MergedKeyOf(o).empty() && o.Kind != TEntryKind::Key) theirs.push_back(o);
    if (theirs.empty()) return true;
    const size_t made = edit.Record.size();
    if (!RewriteMissing(edit, theirs)) return false;
    std::vector<TRecordEntry> taken(edit.Record.begin() + made, edit.Record.end());
    for (const TRecordEntry& k : removed)
        if (k.Kind == TEntryKind::Key && !MergedKeyOf(k).empty() && KeyExists(k.Root, k.Key))
            taken.push_back(AsOtherScope(k));
    return SetLinesUndoably(edit, otherRoot, recordKey, "Entries", FormatRecord(MergeRecord(other, taken)));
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

std::vector<TPlannedValue> FreeSchemeValues(char root, bool alsoClassesRoot, const std::string& exe,
                                            const std::vector<std::string>& schemes,
                                            const std::vector<std::string>& ourCommands, std::vector<std::string>& free,
                                            std::vector<std::string>& taken)
{
    const std::string classes = "Software\\Classes\\";
    std::vector<TPlannedValue> planned;
    for (const std::string& scheme : schemes) {
        const bool oursInRoot = HoldsOnlyOurs(scheme, ReadKeyTree(root, classes + scheme), ourCommands);
        const std::vector<TKeyContent> merged = ReadKeyTree('R', scheme);
        const bool ours = oursInRoot && HoldsOnlyOurs(scheme, merged, ourCommands);
        (ours ? free : taken).push_back(scheme);
        // Under Wine the classes root is a copy of the user's registration
        // for the shell: where another program took the user's key since, a
        // key there that holds tamblo's command of an earlier path follows
        // the move, so that it never names a path tamblo left.
        const bool earlierInMerged =
            alsoClassesRoot && !oursInRoot && HoldsOnlyOurs(scheme, merged, ourCommands) &&
            std::any_of(merged.begin(), merged.end(), [](const TKeyContent& k) {
                return SameTextAscii(k.Path, "shell\\open\\command") && !k.Values.empty();
            });
        if (!ours && !earlierInMerged) continue;
        std::vector<std::pair<char, std::string>> places;
        if (ours) places.push_back({root, classes});
        if (alsoClassesRoot) places.push_back({'R', ""});
        for (const auto& place : places) {
            const std::vector<TRegValue> values = SchemeValues(scheme, place.second, exe);
            for (size_t i = 0; i < values.size(); ++i)
                planned.push_back({place.first, values[i], i < 2 ? TEntryKind::SchemeName : TEntryKind::Value});
        }
    }
    return planned;
}

bool WriteFreeSchemes(TRegistryEdit& edit, char root, bool alsoClassesRoot, const std::string& exe,
                      const std::vector<std::string>& schemes, const std::vector<std::string>& ourCommands,
                      std::vector<std::string>& free, std::vector<std::string>& taken)
{
    for (const TPlannedValue& v : FreeSchemeValues(root, alsoClassesRoot, exe, schemes, ourCommands, free, taken))
        if (!WriteValue(edit, v.Root, v.Value, v.Kind)) return false;
    return true;
}

bool UnderWine() { return KeyExists('U', "Software\\Wine"); }
