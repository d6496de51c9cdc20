// Fuzz target: the registration's record and intent as the registry holds
// them (lines that the user's programs may have written). The input is the
// lines, separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "registration/Registration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (size_t start = 0; start <= input.size();) {
        const size_t end = input.find('\0', start);
        lines.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    size_t rejected = 0;
    const std::vector<TRecordEntry> record = ParseRecord(lines, &rejected);
    FUZZ_CHECK(record.size() + rejected == lines.size());

    // What is read back is what was written, entry for entry.
    const std::vector<std::string> formatted = FormatRecord(record);
    size_t rejectedAgain = 0;
    const std::vector<TRecordEntry> back = ParseRecord(formatted, &rejectedAgain);
    FUZZ_CHECK(rejectedAgain == 0 && back.size() == record.size());
    for (size_t i = 0; i < back.size(); ++i) {
        FUZZ_CHECK(SameEntry(back[i], record[i]) && back[i].Kind == record[i].Kind);
        FUZZ_CHECK(back[i].Written == record[i].Written && back[i].Found == record[i].Found);
        FUZZ_CHECK(!back[i].Found || (back[i].FoundType == record[i].FoundType && back[i].FoundData == record[i].FoundData));
    }
    FUZZ_CHECK(FormatRecord(back) == formatted);

    // Whether a record is followed depends on it alone, and a record that is
    // followed holds no value outside the scope it was found in.
    const TRegistrationNames names;
    for (char root : {'U', 'M'}) {
        const bool followed = UntrustedEntry(record, names, root, root == 'U').empty();
        if (!followed) continue;
        for (const TRecordEntry& e : record) FUZZ_CHECK(e.Root == root || (root == 'U' && e.Root == 'R'));
    }
    IntentJobOf(lines);
    return 0;
}
