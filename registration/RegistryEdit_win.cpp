// The registry as the registration reads and changes it.
#include "RegistryEdit_win.h"

#include <algorithm>

#include "base/Files.h"
#include "base/Handle_win.h"
#include "base/Text.h"
#include "base/Wine_win.h"

// Reads, writes and removes registry text so that a run can be undone. TRegistryEdit is the shared
// state: SetText, DeleteText and DeleteEmptyKeys append each change to Done once it has succeeded,
// and the first failure in words stays in Failure. The reading functions add no step, and a
// missing key is an ordinary result for them. Rollback walks Done backwards, so a run must pass
// one TRegistryEdit through all its changes and call Rollback with the same one. Strings are UTF-8
// outside and turned into UTF-16 at each system call.
HKEY RootKey(TRoot root)
{
    return root == TRoot::Machine ? HKEY_LOCAL_MACHINE : root == TRoot::ClassesRoot ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
}

std::string RootName(TRoot root)
{
    return root == TRoot::Machine ? "HKEY_LOCAL_MACHINE" : root == TRoot::ClassesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER";
}

bool WineClassesAdapter() { return UnderWine(); }

namespace {
TWidePath Wide(const std::string& utf8) { return WidePath(utf8, TTextCode::Utf8); }

std::string Utf8(const wchar_t* text, size_t length) { return NarrowText(text, length, TTextCode::Utf8); }

// Returns false in every case, so a caller can report and leave in one statement. A later failure
// does not replace the first, which is the one that stopped the run. what is a verb, "read" or
// "change", because the access denied text uses it a second time.
bool Fail(TRegistryEdit& edit, const char* what, TRoot root, const std::string& key, LONG code)
{
    if (edit.Failure.empty())
        edit.Failure = std::string("could not ") + what + " " + RootName(root) + "\\" + key + ": " + SystemErrorText(code) +
                       (code != ERROR_ACCESS_DENIED ? ""
                        : root == TRoot::Machine
                            ? " (access denied: for every user, run it from a command prompt opened as administrator)"
                            : std::string(" (access denied: the account may not ") + what + " it)");
    return false;
}

// Opens root\key; a missing key is no failure (found stays false).
bool OpenKey(TRegistryEdit& edit, TRoot root, const std::string& key, REGSAM access, HKEY& opened, bool& found)
{
    // When found comes back true, the handle in opened is the caller's to close. Any code other
    // than success and "not found" goes into edit.
    const LONG code = RegOpenKeyExW(RootKey(root), Wide(key).c_str(), 0, access, &opened);
    found = code == ERROR_SUCCESS;
    if (found || code == ERROR_FILE_NOT_FOUND) return true;
    return Fail(edit, access == KEY_READ ? "read" : "change", root, key, code);
}

// A value's text: the UTF-16 up to its first NUL, whatever follows.
std::string TextOf(const std::vector<wchar_t>& data, DWORD bytes)
{
    // The registry does not guarantee a terminating NUL, so the byte count bounds the search. An
    // odd last byte is dropped: 7 bytes give 3 units.
    const size_t units = bytes / sizeof(wchar_t);
    size_t end = 0;
    while (end < units && data[end]) ++end;
    return Utf8(data.data(), end);
}

// The registration writes three levels below a scheme's key; a tree deeper
// or larger than these is another program's, whatever it holds.
const size_t TreeDepthBound = 16;
const size_t TreeKeyBound = 256;
const size_t ValueBound = 256;
// Stands for content that was not read. Since it is not text, the rule in Registration.h gives the
// key to another program.
const TKeyValue NotOurs = {"", false, ""};

// One key's values and the names of its subkeys; false (content NotOurs)
// when it holds more than the bounds.
bool ReadOneKey(HKEY key, TKeyContent& content, std::vector<std::string>& subKeys, size_t room)
{
    DWORD subCount = 0, valueCount = 0, longestName = 0, longestData = 0;
    // The counts are checked before anything is allocated or listed. A key that cannot be queried
    // is treated like one that is too large.
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subCount, nullptr, nullptr, &valueCount, &longestName,
                         &longestData, nullptr, nullptr) != ERROR_SUCCESS ||
        subCount > room || valueCount > ValueBound) {
        content.Values.push_back(NotOurs);
        return false;
    }
    // The longest name is reported without its NUL, but the enumeration needs room for it.
    std::vector<wchar_t> name(longestName + 1);
    // The size is in bytes, and the extra unit takes up the rounding: 7 bytes need 3 + 1 units.
    std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 1);
    for (DWORD i = 0; i < valueCount; ++i) {
        // Both sizes are overwritten by the call with the actual lengths, so they are set to the
        // full room again for each value.
        DWORD nameSize = static_cast<DWORD>(name.size()), type = 0, dataSize = longestData;
        if (RegEnumValueW(key, i, name.data(), &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                          &dataSize) != ERROR_SUCCESS) {
            content.Values.push_back(NotOurs);  // changed meanwhile: not ours to judge
            return false;
        }
        content.Values.push_back({Utf8(name.data(), nameSize), type == REG_SZ, type == REG_SZ ? TextOf(data, dataSize) : ""});
    }
    // A key name has at most 255 characters; the last place is for the NUL.
    wchar_t subName[256];
    for (DWORD i = 0; i < subCount; ++i) {
        DWORD nameSize = 256;
        if (RegEnumKeyExW(key, i, subName, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subKeys.push_back(Utf8(subName, nameSize));
    }
    return true;
}
}  // namespace

bool ReadValue(TRegistryEdit& edit, TRoot root, const std::string& key, const std::string& name, TFoundValue& found)
{
    found = TFoundValue();
    HKEY k = nullptr;
    bool exists = false;
    if (!OpenKey(edit, root, key, KEY_READ, k, exists)) return false;
    if (!exists) return true;
    const TWidePath wideName = Wide(name);
    DWORD type = 0, size = 0;
    // Without a buffer the call gives only type and size. If the value grows before the second
    // call, that call fails and the failure is reported, so no cut text is returned.
    LONG code = RegQueryValueExW(k, wideName.c_str(), nullptr, &type, nullptr, &size);
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1);
    if (code == ERROR_SUCCESS) code = RegQueryValueExW(k, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(k);
    if (code == ERROR_FILE_NOT_FOUND) return true;
    if (code != ERROR_SUCCESS) return Fail(edit, "read", root, key, code);
    found.Exists = true;
    found.IsText = type == REG_SZ;
    if (found.IsText) found.Text = TextOf(data, size);
    return true;
}

bool ReadKeyTree(TRegistryEdit& edit, TRoot root, const std::string& key, std::vector<TKeyContent>& tree)
{
    tree.clear();
    // Keys still to be read, used as a stack in place of recursion. The scheme's key has depth 0,
    // so shell\open\command has depth 3, far below the bound.
    std::vector<std::pair<std::string, size_t>> pending = {{"", 0}};  // path below key, depth
    while (!pending.empty()) {
        // A copy, not a reference, because the entry is removed on the next line.
        const auto [path, depth] = pending.back();
        pending.pop_back();
        if (depth > TreeDepthBound) {
            // One such entry settles the rule for the whole tree, so the walk ends here with
            // success and the pending keys are not read.
            tree.push_back({path, {NotOurs}});
            return true;
        }
        HKEY k = nullptr;
        bool exists = false;
        if (!OpenKey(edit, root, path.empty() ? key : key + "\\" + path, KEY_READ, k, exists)) return false;
        if (!exists) continue;  // gone meanwhile
        TKeyContent content{path, {}};
        std::vector<std::string> subKeys;
        // Room left for subkeys after the keys read, those pending and this one: with 10 read and
        // 5 pending, 256 - 16 = 240. The min keeps the unsigned subtraction from wrapping below
        // zero.
        const size_t room = TreeKeyBound - std::min(TreeKeyBound, tree.size() + pending.size() + 1);
        const bool whole = ReadOneKey(k, content, subKeys, room);
        RegCloseKey(k);
        tree.push_back(content);
        if (!whole) return true;
        // Pushed in reverse, so that the first subkey is taken from the stack first.
        for (auto sub = subKeys.rbegin(); sub != subKeys.rend(); ++sub)
            pending.push_back({path.empty() ? *sub : path + "\\" + *sub, depth + 1});
    }
    return true;
}

bool SetText(TRegistryEdit& edit, TRoot root, const std::string& key, const std::string& name, const std::string& text)
{
    // One call could make the whole path, but it would tell only whether the last key is new.
    // Going level by level records each new key, and Rollback then removes these and leaves the
    // ones that were there before.
    for (const std::string& k : KeyChain(key)) {
        HKEY made = nullptr;
        DWORD disposition = 0;
        const LONG code = RegCreateKeyExW(RootKey(root), Wide(k).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &made, &disposition);
        if (code != ERROR_SUCCESS) return Fail(edit, "change", root, k, code);
        RegCloseKey(made);
        if (disposition == REG_CREATED_NEW_KEY) edit.Done.push_back({TRegistryStep::MadeKey, root, k, "", ""});
    }
    HKEY k = nullptr;
    LONG code = RegOpenKeyExW(RootKey(root), Wide(key).c_str(), 0, KEY_SET_VALUE, &k);
    if (code == ERROR_SUCCESS) {
        const TWidePath data = Wide(text);
        // The size is in bytes and includes the terminating NUL: a text of 3 units is stored as 8
        // bytes.
        code = RegSetValueExW(k, Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
    }
    if (code != ERROR_SUCCESS) return Fail(edit, "change", root, key, code);
    // No earlier text is recorded here. To replace a value so that it can be restored, call
    // DeleteText for the old text first.
    edit.Done.push_back({TRegistryStep::SetText, root, key, name, text});
    return true;
}

bool DeleteText(TRegistryEdit& edit, TRoot root, const std::string& key, const std::string& name,
                const std::string& text)
{
    TFoundValue found;
    if (!ReadValue(edit, root, key, name, found)) return false;
    // The comparison is exact, letter case included, so a value that another program has changed
    // stays.
    if (!found.Exists || !found.IsText || found.Text != text) return true;
    HKEY k = nullptr;
    LONG code = RegOpenKeyExW(RootKey(root), Wide(key).c_str(), 0, KEY_SET_VALUE, &k);
    if (code == ERROR_SUCCESS) {
        code = RegDeleteValueW(k, Wide(name).c_str());
        RegCloseKey(k);
    }
    if (code == ERROR_FILE_NOT_FOUND) return true;
    if (code != ERROR_SUCCESS) return Fail(edit, "change", root, key, code);
    edit.Done.push_back({TRegistryStep::DeletedText, root, key, name, text});
    return true;
}

namespace {
bool DeleteIfEmpty(TRegistryEdit& edit, TRoot root, const std::string& key)
{
    HKEY k = nullptr;
    bool exists = false;
    if (IsSharedKey(key)) return true;
    if (!OpenKey(edit, root, key, KEY_READ, k, exists)) return false;
    if (!exists) return true;
    // Start at 1 so that a key whose query fails counts as filled and is kept.
    DWORD subKeys = 1, values = 1;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    if (subKeys || values) return true;
    const LONG code = RegDeleteKeyW(RootKey(root), Wide(key).c_str());
    if (code == ERROR_FILE_NOT_FOUND) return true;
    if (code != ERROR_SUCCESS) return Fail(edit, "change", root, key, code);
    edit.Done.push_back({TRegistryStep::DeletedKey, root, key, "", ""});
    return true;
}
}  // namespace

bool DeleteEmptyKeys(TRegistryEdit& edit, TRoot root, std::vector<std::string> keys)
{
    // One pass per depth, the deepest first: a sort of a handful of keys,
    // without the sort code the library brings along.
    auto depth = [](const std::string& k) { return static_cast<size_t>(std::count(k.begin(), k.end(), '\\')); };
    size_t deepest = 0;
    for (const std::string& key : keys) deepest = std::max(deepest, depth(key));
    // Children go before their parents, since a parent may become empty only through their
    // removal. The test lowers d before the body runs: with deepest 3, d starts at 4 and the body
    // sees 3, 2, 1 and 0, without an unsigned d passing below zero.
    for (size_t d = deepest + 1; d-- > 0;)
        for (const std::string& key : keys)
            if (depth(key) == d && !DeleteIfEmpty(edit, root, key)) return false;
    return true;
}

std::vector<std::string> KeysOf(const std::vector<TRegValue>& values)
{
    std::vector<std::string> keys;
    // Registry key names ignore letter case, so values in a\b and A\c give a, a\b and A\c, with a
    // listed once, when none of them is shared.
    for (const TRegValue& v : values)
        for (const std::string& k : KeyChain(v.Key))
            if (!IsSharedKey(k) && std::none_of(keys.begin(), keys.end(), [&](const std::string& o) { return SameTextAscii(o, k); }))
                keys.push_back(k);
    return keys;
}

void Rollback(TRegistryEdit& edit)
{
    // The reverse order matters: after DeletedText "x" and SetText "y" on one value, "y" is
    // deleted first and "x" written back. Likewise new subkeys go before the keys that hold them.
    // Errors are passed over, so one step that cannot be undone does not stop the others.
    for (auto step = edit.Done.rbegin(); step != edit.Done.rend(); ++step) {
        const HKEY root = RootKey(step->Root);
        const TWidePath key = Wide(step->Key);
        HKEY k = nullptr;
        switch (step->Kind) {
        case TRegistryStep::MadeKey: RegDeleteKeyW(root, key.c_str()); break;
        case TRegistryStep::DeletedKey:
            // Making the key is enough, since only keys without values and subkeys are deleted.
            if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) == ERROR_SUCCESS)
                RegCloseKey(k);
            break;
        case TRegistryStep::SetText:
            if (RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
                RegDeleteValueW(k, Wide(step->Name).c_str());
                RegCloseKey(k);
            }
            break;
        case TRegistryStep::DeletedText:
            if (RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
                const TWidePath data = Wide(step->Text);
                RegSetValueExW(k, Wide(step->Name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                               static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
                RegCloseKey(k);
            }
            break;
        }
    }
    edit.Done.clear();
}

unsigned long long KeyWriteTime(TRoot root, const std::string& key)
{
    HKEY k = nullptr;
    if (RegOpenKeyExW(RootKey(root), Wide(key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
    FILETIME written = {};
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &written);
    RegCloseKey(k);
    // The high half is widened before the shift, as it has only 32 bits of its own. High 1 and low
    // 5 give 4294967301. A failed query leaves both halves 0.
    return (static_cast<unsigned long long>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
}
