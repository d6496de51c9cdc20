// The rule that tells a scheme key of tamblo's from another program's.
#include "package/SchemeOwners.h"

#include <algorithm>

#include "base/Text.h"

namespace {
bool IsOurValue(const std::string& scheme, const std::string& path, const TKeyValue& v,
                const std::vector<std::string>& ourCommands)
{
    if (!v.IsText) return false;
    if (path.empty()) {
        // For the scheme "tel" the default value has to be "URL:tel"; another description there
        // makes the whole key foreign.
        if (v.Name.empty()) return SameTextAscii(v.Text, "URL:" + scheme);
        return SameTextAscii(v.Name, "URL Protocol") && v.Text.empty();
    }
    // std::find compares the command character for character, so one with another path or quoting
    // is foreign unless ourCommands lists it too.
    if (SameTextAscii(path, "shell\\open\\command") && v.Name.empty())
        return std::find(ourCommands.begin(), ourCommands.end(), v.Text) != ourCommands.end();
    // Reached by any value in shell or shell\open, even a default one, and by a named value beside
    // the command.
    return false;
}
}  // namespace

bool HoldsOnlyOurs(const std::string& scheme, const std::vector<TKeyContent>& keys,
                   const std::vector<std::string>& ourCommands)
{
    static const char* const OurKeys[] = {"", "shell", "shell\\open", "shell\\open\\command"};
    for (const TKeyContent& key : keys) {
        // An unlisted subkey decides by itself, since without values the loop below would pass
        // over it.
        if (std::none_of(std::begin(OurKeys), std::end(OurKeys),
                         [&](const char* k) { return SameTextAscii(key.Path, k); }))
            return false;
        for (const TKeyValue& v : key.Values)
            if (!IsOurValue(scheme, key.Path, v, ourCommands)) return false;
    }
    // Only what is present is judged: a key that lacks some of the values still passes.
    return true;
}
