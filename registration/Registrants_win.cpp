// The registrants of a context, in Software\tamblo\Registrants.
#include "Registrants_win.h"

#include <algorithm>
#include <cstdlib>

#include "base/RegKey_win.h"
#include "base/Text.h"

namespace {
std::vector<TRecordEntry> ListKeys(char root)
{
    std::vector<TRecordEntry> keys;
    for (const char* key : {"Software\\tamblo", RegistrantsKey}) {
        TRecordEntry k;
        k.Kind = TEntryKind::Key;
        k.Root = root;
        k.Key = key;
        keys.push_back(k);
    }
    return keys;
}

// Ten digits, zero-padded, so that the names sort by order. Made by hand: one
// snprintf would bring the whole printf engine (some 20 KB) into the program.
std::string OrderText(unsigned long order)
{
    const std::string digits = std::to_string(order);
    return digits.size() < 10 ? std::string(10 - digits.size(), '0') + digits : digits;
}
}  // namespace

std::vector<TRegistrant> ReadRegistrants(char root)
{
    std::vector<TRegistrant> all;
    TRegKey key;
    if (!key.Open(RootKey(root), RegistrantsKey)) return all;
    for (DWORD i = 0;; ++i) {
        char name[1024], data[2048];
        DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
        if (RegEnumValueA(key.Get(), i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize) !=
            ERROR_SUCCESS)
            break;
        if (type != REG_SZ) continue;
        data[dataSize] = '\0';
        const std::string text = data;
        const size_t bar = text.find('|');
        if (bar == std::string::npos) continue;
        // Put in place by order as read, after those of the same order: a
        // sort of a handful, without the merge code std::stable_sort brings.
        TRegistrant r{std::strtoul(text.substr(0, bar).c_str(), nullptr, 10), name, text.substr(bar + 1)};
        auto at = all.end();
        while (at != all.begin() && (at - 1)->Order > r.Order) --at;
        all.insert(at, std::move(r));
    }
    return all;
}

bool ListRegistrant(TRegistryEdit& edit, char root, const std::string& recordKey, const std::string& exe,
                    const std::vector<std::string>& earlierKeys)
{
    unsigned long order = 0, last = 0;
    for (const TRegistrant& r : ReadRegistrants(root)) {
        last = std::max(last, r.Order);
        bool earlier = SameTextAscii(r.RecordKey, recordKey);
        for (const std::string& key : earlierKeys) earlier = earlier || SameTextAscii(r.RecordKey, key);
        if (earlier && (!order || r.Order < order)) order = r.Order;
        if (earlier && !SameTextAscii(r.RecordKey, recordKey)) {
            TRecordEntry gone;
            gone.Root = root;
            gone.Key = RegistrantsKey;
            gone.Name = r.RecordKey;
            gone.Written = OrderText(r.Order) + "|" + r.Exe;
            if (!RemoveRecorded(edit, {gone})) return false;
        }
    }
    if (!order) order = last + 1;
    if (!WriteValue(edit, root, {RegistrantsKey, recordKey, OrderText(order) + "|" + exe}, TEntryKind::Value))
        return false;
    // The list is every registrant's: it goes with the last of them, whoever
    // made it (a key goes only when nothing is left in it).
    edit.Record = MergeRecord(edit.Record, ListKeys(root));
    return true;
}

std::vector<TRecordEntry> RegistrantEntries(char root, const std::string& recordKey, const std::string& exe)
{
    std::vector<TRecordEntry> entries;
    for (const TRegistrant& r : ReadRegistrants(root))
        if (SameTextAscii(r.RecordKey, recordKey) && SameTextAscii(r.Exe, exe)) {
            TRecordEntry e;
            e.Root = root;
            e.Key = RegistrantsKey;
            e.Name = r.RecordKey;
            e.Written = OrderText(r.Order) + "|" + r.Exe;
            entries.push_back(e);
            entries = MergeRecord(entries, ListKeys(root));
        }
    return entries;
}
